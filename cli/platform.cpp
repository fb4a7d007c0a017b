// SPDX-License-Identifier: GPL-3.0-or-later
// The POSIX side of feldorin-cli (Linux, and what it shares with the BSDs).
#include "cli/platform.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>

namespace feldorin::cli::platform {

std::string ErrorText(int error) {
    return std::strerror(error);
}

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

namespace {

FileStatus FromStat(const struct stat& info) {
    FileStatus status;
    status.kind = S_ISREG(info.st_mode)   ? Kind::Regular
                  : S_ISDIR(info.st_mode) ? Kind::Directory
                  : S_ISLNK(info.st_mode) ? Kind::Link
                                          : Kind::Other;
    status.identity = {static_cast<std::uint64_t>(info.st_dev),
                       static_cast<std::uint64_t>(info.st_ino)};
    status.size = static_cast<std::uint64_t>(info.st_size);
    status.mode = static_cast<std::uint32_t>(info.st_mode & 07777);
    status.owner = info.st_uid;
    status.group = info.st_gid;
    return status;
}

}  // namespace

FileStatus StatusOf(const std::string& path, bool followLinks) {
    struct stat info {};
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
    target.resize(static_cast<std::size_t>(length));
    return target;
}

std::size_t LongestName(const std::string& directory) {
    const long limit = pathconf(directory.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<std::size_t>(limit) : NAME_MAX;
}

int OpenForWriting(const std::string& path) {
    return open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
}

int OpenForUpdate(const std::string& path) {
    return open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
}

int MakeTemporary(std::string& pattern) {
    return mkstemp(pattern.data());
}

int Duplicate(int fd) {
    return fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

std::FILE* WriteStream(int fd) {
    return fdopen(fd, "wb");
}

void Close(int fd) {
    close(fd);
}

// mkstemp makes the file private: a new name gets what the umask leaves of 0666.
void TakeOverAttributes(int fd, const FileStatus* old) {
    if (old == nullptr) {
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);
        return;
    }
    if (fchown(fd, old->owner, old->group) != 0) {
        (void)!fchown(fd, static_cast<uid_t>(-1), old->group);  // the group alone may be ours
    }
    fchmod(fd, old->mode);
}

Lock TryLock(int fd) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        return Lock::Taken;
    }
    return errno == EWOULDBLOCK ? Lock::InUse : Lock::Failed;
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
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

bool Sync(int fd, bool andNames) {
    return (andNames ? fsync(fd) : fdatasync(fd)) == 0;
}

void SyncDirectoryOf(const std::string& path) {
    const int directory = open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
        fsync(directory);
        close(directory);
    }
}

bool Truncate(int fd, std::uint64_t size) {
    return ftruncate(fd, static_cast<off_t>(size)) == 0;
}

bool SeekToEnd(int fd) {
    return lseek(fd, 0, SEEK_END) >= 0;
}

bool Rename(const std::string& from, const std::string& to) {
    return rename(from.c_str(), to.c_str()) == 0;
}

bool Remove(const std::string& path) {
    return unlink(path.c_str()) == 0;
}

bool IsTerminal(int fd) {
    return isatty(fd) == 1;
}

unsigned AllowedCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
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
    if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) {
        return false;
    }
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
    return true;
}

void RemoveFromHandler(const char* path) {
    unlink(path);
}

void RaiseWithDefault(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    raise(signal);
}

}  // namespace feldorin::cli::platform
