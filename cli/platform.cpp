// SPDX-License-Identifier: GPL-3.0-or-later
// The POSIX side of feldorin-cli (Linux, and what it shares with the BSDs).
#include "cli/platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>

namespace feldorin::cli::platform {

namespace {

// Set only by MakeStandardDescriptorsValid and indexed by descriptor number. It keeps what can no
// longer be asked of the system once the null device fills the gap.
bool closedAtStart[3] = {};

}  // namespace

void MakeStandardDescriptorsValid() {
    for (int fd = kStandardInput; fd <= kStandardError; ++fd) {
        // F_GETFD changes nothing and fails with EBADF just when the number is not open; any other
        // outcome leaves the descriptor as it is.
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) {
            continue;
        }
        closedAtStart[fd] = true;
        // The lowest free number is this one: those below it are open by now. Opened the wrong
        // way round, so that reading standard input or writing the others fails as it did when
        // the descriptor was closed (EBADF), while no file can take its number.
        const int opened = open("/dev/null", fd == kStandardInput ? O_WRONLY : O_RDONLY);
        if (opened >= 0 && opened != fd) {
            close(opened);
        }
    }
}

bool WasClosedAtStart(int fd) {
    // The range test comes first because it guards the index: a descriptor such as 7 from
    // /dev/fd/7 gives false without touching the array.
    return fd >= kStandardInput && fd <= kStandardError && closedAtStart[fd];
}

std::string ErrorText(int error) {
    return std::strerror(error);
}

bool ArgumentsInUtf8(std::vector<std::string>&) {
    return false;
}

// "a/b" gives "a", "/b" gives "/" and "b" gives ".", so the result can be opened as a directory or
// have "/" and a name put after it.
std::string DirectoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::optional<std::string> Resolved(const std::string& path) {
    // Held so that a string that cannot be had (bad_alloc) does not leak realpath's buffer.
    using Buffer = std::unique_ptr<char, decltype(&std::free)>;
    // Given a null buffer, realpath allocates its result with malloc, hence std::free. It fails
    // when the last part does not exist yet, which is normal for a new output file; the directory
    // alone is then resolved.
    if (const Buffer whole(realpath(path.c_str(), nullptr), &std::free); whole != nullptr) {
        return std::string(whole.get());
    }
    const Buffer directory(realpath(DirectoryOf(path).c_str(), nullptr), &std::free);
    if (directory == nullptr) {
        return std::nullopt;
    }
    const std::string resolved(directory.get());
    // The root is the one directory that ends in a slash: for "/x" it is dropped, so that the
    // result is "/x" and not "//x".
    return (resolved == "/" ? "" : resolved) + "/" + BaseName(path);
}

std::vector<std::string> NamesIn(const std::string& directory) {
    std::vector<std::string> names;
    // Closed however the listing ends, a name that cannot be had included.
    struct Close {
        void operator()(DIR* d) const { closedir(d); }
    };
    const std::unique_ptr<DIR, Close> d(opendir(directory.c_str()));
    if (d == nullptr) {
        return names;
    }
    while (const dirent* entry = readdir(d.get())) {
        // The name is copied because the next readdir may overwrite the entry. "." and ".." are
        // listed too, so callers must filter.
        names.emplace_back(entry->d_name);
    }
    return names;
}

namespace {

FileStatus FromStat(const struct stat& info) {
    FileStatus status;
    status.kind = S_ISREG(info.st_mode)   ? Kind::Regular
                  : S_ISDIR(info.st_mode) ? Kind::Directory
                  : S_ISLNK(info.st_mode) ? Kind::Link
                                          : Kind::Other;
    // An inode number is unique only within its device, so both are needed to tell files apart.
    status.identity = {static_cast<std::uint64_t>(info.st_dev),
                       static_cast<std::uint64_t>(info.st_ino)};
    status.size = static_cast<std::uint64_t>(info.st_size);
    // Drops the file type and keeps the permission bits with set-user-ID, set-group-ID and sticky:
    // 0100644 becomes 0644.
    status.mode = static_cast<std::uint32_t>(info.st_mode & 07777);
    status.owner = info.st_uid;
    status.group = info.st_gid;
    return status;
}

}  // namespace

FileStatus StatusOf(const std::string& path, bool followLinks) {
    struct stat info {};
    // Every failure, not only a missing name, comes back as Kind::Missing with a zero identity;
    // lstat is the one that reports a link itself.
    if ((followLinks ? stat : lstat)(path.c_str(), &info) != 0) {
        return {};
    }
    return FromStat(info);
}

std::optional<FileStatus> StatusOf(int fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        return std::nullopt;
    }
    return FromStat(info);
}

std::optional<std::string> ReadLink(const std::string& path) {
    std::string target(PATH_MAX, '\0');
    const ssize_t length = readlink(path.c_str(), target.data(), target.size());
    if (length < 0) {
        return std::nullopt;
    }
    // readlink writes no terminating null, so its returned length is what cuts the buffer down to
    // the target.
    target.resize(static_cast<std::size_t>(length));
    return target;
}

std::size_t LongestName(const std::string& directory) {
    const long limit = pathconf(directory.c_str(), _PC_NAME_MAX);
    // pathconf gives -1 both on failure and where there is no fixed limit; NAME_MAX stands in for
    // either.
    return limit > 0 ? static_cast<std::size_t>(limit) : NAME_MAX;
}

int OpenForWriting(const std::string& path) {
    // Without O_CREAT a name that has vanished is an error, not a new file. Opening a FIFO waits
    // here until it has a reader.
    return open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
}

int OpenForUpdate(const std::string& path, bool& created) {
    // O_EXCL lets exactly one process create the file, so `created` is true for that one alone. If
    // the name appears between the two opens, the second fails with EEXIST and the loop opens it;
    // if it vanishes again, the loop tries to create it once more.
    for (;;) {
        if (const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC); fd >= 0 || errno != ENOENT) {
            created = false;
            return fd;
        }
        // Made here, unless another made it since: then it is opened as theirs.
        if (const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            fd >= 0 || errno != EEXIST) {
            created = fd >= 0;
            return fd;
        }
    }
}

int OpenForReading(const std::string& path) {
    return open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

bool IsWriteRefused(int error) {
    return error == EROFS || error == EACCES || error == EPERM;
}

int MakeTemporary(std::string& pattern) {
    // mkstemp writes the chosen letters into the string's own buffer, so the caller reads the
    // final name from `pattern`.
    return mkstemp(pattern.data());
}

namespace {

// Where the unnamed file open on `fd` can be named from: linkat with AT_EMPTY_PATH would need a
// privilege, the descriptor's link under /proc does not.
std::string ProcessLink(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace

int MakeUnnamed(const std::string& directory) {
#ifdef O_TMPFILE
    const int fd = open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0 && access(ProcessLink(fd).c_str(), F_OK) != 0) {
        close(fd);  // without /proc it could never be named
        return -1;
    }
    return fd;
#else
    (void)directory;
    return -1;
#endif
}

bool LinkAsTemporary(int fd, std::string& pattern) {
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device seed;
    std::minstd_rand draw(seed());
    // Only the last six characters are redrawn, so `pattern` must have at least six; the directory
    // and the mark before them stay as given.
    const std::size_t at = pattern.size() - 6;
    for (int attempt = 0; attempt < 100; ++attempt) {
        for (std::size_t k = at; k < pattern.size(); ++k) {
            // The 1 taken off is the array's terminating null, which must not be drawn into a
            // name.
            pattern[k] = kLetters[draw() % (sizeof kLetters - 1)];
        }
        // AT_SYMLINK_FOLLOW makes linkat go through the /proc link to the open file instead of
        // linking the link. It never replaces an existing name: it fails with EEXIST, the one
        // error worth another draw.
        if (linkat(AT_FDCWD, ProcessLink(fd).c_str(), AT_FDCWD, pattern.c_str(),
                   AT_SYMLINK_FOLLOW) == 0) {
            return true;
        }
        if (errno != EEXIST) {
            return false;
        }
    }
    return false;
}

int Duplicate(int fd) {
    // The duplicate shares the open file, and with it the flock lock and the write position, so
    // closing one of the two does not release the lock.
    return fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

std::FILE* WriteStream(int fd) {
    // When fdopen fails, `fd` stays open and is still the caller's to close.
    return fdopen(fd, "wb");
}

void Close(int fd) {
    close(fd);
}

// mkstemp makes the file private: a new name gets what the umask leaves of 0666.
void TakeOverAttributes(int fd, const FileStatus* old) {
    if (old == nullptr) {
        // The umask can be read only by setting it, so it is put back at once. With a mask of 022
        // the file gets 0644.
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);
        return;
    }
    if (fchown(fd, old->owner, old->group) != 0) {
        (void)!fchown(fd, static_cast<uid_t>(-1), old->group);  // the group alone may be ours
    }
    // Comes after fchown, because a change of owner can clear the set-user-ID and set-group-ID
    // bits.
    fchmod(fd, old->mode);
}

Lock TryLock(int fd, bool shared) {
    // A flock lock belongs to the open file, not to the process, so a second open of the same file
    // conflicts even within one process. LOCK_NB turns waiting into EWOULDBLOCK, reported as
    // InUse.
    if (flock(fd, (shared ? LOCK_SH : LOCK_EX) | LOCK_NB) == 0) {
        return Lock::Taken;
    }
    return errno == EWOULDBLOCK ? Lock::InUse : Lock::Failed;
}

bool IsLockedByAnother(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // A shared lock is refused only by an exclusive one, so several such probes do not mistake
    // each other for a writer. Closing the descriptor gives the lock up again.
    const bool locked = TryLock(fd, true) == Lock::InUse;
    close(fd);
    return locked;
}

// The lock is taken first, then the name checked to be still this file's: a writer that renames
// its file away holds the lock until the rename is done.
bool RemoveIfUnlocked(const std::string& path) {
    // O_NOFOLLOW refuses a symbolic link, and O_NONBLOCK keeps a FIFO of that name from holding up
    // the open.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const std::optional<FileStatus> status = StatusOf(fd);
    bool removed = false;
    if (status && status->kind == Kind::Regular && TryLock(fd) == Lock::Taken &&
        StatusOf(path, false).identity == status->identity) {
        removed = unlink(path.c_str()) == 0;
    }
    close(fd);
    return removed;
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // write may take only part: of 10 bytes it may accept 4, and the loop goes on with the
        // other 6. A result of 0 counts as failure, so the loop cannot spin.
        const ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool ReadToEnd(int fd, std::string& bytes) {
    char buffer[1 << 16];
    // Zero is the end of the file. On an error, what was read before it stays in `bytes`.
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

bool Sync(int fd, bool dates) {
    // fdatasync leaves out the likes of the modification time but still writes a changed size,
    // without which appended data could not be read back.
    return (dates ? fsync(fd) : fdatasync(fd)) == 0;
}

void SyncDirectory(const std::string& directory) {
    const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

bool Truncate(int fd, std::uint64_t size) {
    return ftruncate(fd, static_cast<off_t>(size)) == 0;
}

bool SeekToEnd(int fd) {
    return lseek(fd, 0, SEEK_END) >= 0;
}

bool SeekToStart(int fd) {
    return lseek(fd, 0, SEEK_SET) == 0;
}

bool Rename(const std::string& from, const std::string& to) {
    // Works only within one file system, which is why OutputFile puts its temporary file in the
    // target's directory.
    return rename(from.c_str(), to.c_str()) == 0;
}

bool Remove(const std::string& path) {
    return unlink(path.c_str()) == 0;
}

bool IsTerminal(int fd) {
    return isatty(fd) == 1;
}

std::optional<bool> LocaleWritesDecimalComma(const std::string& name) {
    // A separate locale object, so the process's own locale is not touched.
    const locale_t locale = newlocale(LC_NUMERIC_MASK, name.c_str(), locale_t{});
    if (locale == locale_t{}) {
        return std::nullopt;
    }
    // Compared before freelocale, since the text belongs to the locale object.
    const bool comma = std::string_view(nl_langinfo_l(RADIXCHAR, locale)) == ",";
    freelocale(locale);
    return comma;
}

double StrtodInCLocale(const std::string& text) {
    // Made once, on the first call, and kept for the life of the process.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t{});
    return strtod_l(text.c_str(), nullptr, cLocale);
}

unsigned AllowedCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // Counts the affinity mask, not the machine: a process confined to 4 of 64 CPUs gets 4.
    return sched_getaffinity(0, sizeof set, &set) == 0 ? static_cast<unsigned>(CPU_COUNT(&set)) : 0;
}

namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

}  // namespace

std::span<const int> EndingSignals() {
    return kEndingSignals;
}

// A broken pipe ends the program at once: the output's reader has gone.
bool IsDeferrable(int signal) {
    return signal != SIGPIPE;
}

bool CatchUnlessIgnored(int signal, void (*handler)(int)) {
    struct sigaction old {};
    // A null new action only asks for the present one, so an ignored signal is never disturbed,
    // even briefly.
    if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) {
        return false;
    }
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets a read or write that the signal interrupts carry on, where it can, instead
    // of failing with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
    return true;
}

void RemoveFromHandler(const char* path) {
    // unlink is among the calls allowed in a signal handler; the plain pointer avoids building a
    // string, which could allocate.
    unlink(path);
}

void RaiseWithDefault(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    // Ending by the signal itself, not by an exit status, lets the parent see what stopped the
    // program.
    raise(signal);
}

}  // namespace feldorin::cli::platform
