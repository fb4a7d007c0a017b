// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <csignal>
#include <cstring>

#include "cli/arguments.h"

namespace feldorin::cli {

namespace {

// The temporary file to remove when a signal ends the program; read by the handler, so a plain
// array of characters.
char pendingPath[PATH_MAX];
std::atomic<bool> pending{false};

extern "C" void RemovePendingAndDie(int signal) {
    if (pending.load()) {
        unlink(pendingPath);
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// A signal ignored at start stays ignored: under nohup a hang-up must not end the run.
void WatchSignals() {
    static const bool installed = [] {
        for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
            struct sigaction old {};
            if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) {
                continue;
            }
            std::signal(s, RemovePendingAndDie);
        }
        return true;
    }();
    (void)installed;
}

std::string Directory(const std::string& path) {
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

bool IsStandardOutput(const std::string& path) {
    return path == "-";
}

std::string CannotWrite(const std::string& path, std::string_view reason) {
    if (IsStandardOutput(path)) {
        return "cannot write to " + std::string(kStandardOutputName) + ": " + std::string(reason);
    }
    return "cannot write '" + path + "': " + std::string(reason);
}

// Where a name ends once its symbolic links are followed: `name` is that file (which need not
// exist yet), or `fd` is a descriptor of this process the name stands for (/dev/stdout, /dev/fd/N
// lead to /proc/self/fd/N), or `magic` is set for another name under /proc, which must be opened as
// it is given.
struct Resolved {
    std::string name;
    int fd = -1;
    bool magic = false;
};

int DescriptorNamed(const std::string& name) {
    constexpr std::string_view prefix = "/proc/self/fd/";
    if (name.compare(0, prefix.size(), prefix) != 0) {
        return -1;
    }
    int fd = -1;
    const char* digits = name.c_str() + prefix.size();
    const char* end = name.c_str() + name.size();
    const auto [stop, error] = std::from_chars(digits, end, fd);
    return error == std::errc{} && stop == end && digits != end ? fd : -1;
}

Resolved FollowLinks(const std::string& path) {
    Resolved resolved{path};
    for (int depth = 0; depth < 40; ++depth) {
        if (const int fd = DescriptorNamed(resolved.name); fd >= 0) {
            resolved.fd = fd;
            return resolved;
        }
        if (resolved.name.compare(0, 6, "/proc/") == 0) {
            resolved.name = path;
            resolved.magic = true;
            return resolved;
        }
        struct stat info {};
        if (lstat(resolved.name.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return resolved;
        }
        std::string target(PATH_MAX, '\0');
        const ssize_t length = readlink(resolved.name.c_str(), target.data(), target.size());
        if (length < 0) {
            throw UsageError(CannotWrite(path, std::strerror(errno)));
        }
        target.resize(static_cast<std::size_t>(length));
        resolved.name = target.front() == '/' ? target : Directory(resolved.name) + "/" + target;
    }
    throw UsageError(CannotWrite(path, std::strerror(ELOOP)));
}

// The temporary file's pattern beside `target`: named after it where the name fits the
// directory's limit, else a short one, so that any name the file system takes works.
std::string TemporaryPattern(const std::string& target) {
    const std::string directory = Directory(target);
    const std::string base = BaseName(target);
    const long limit = pathconf(directory.c_str(), _PC_NAME_MAX);
    const std::size_t nameMax = limit > 0 ? static_cast<std::size_t>(limit) : NAME_MAX;
    const std::string named = "." + base + ".XXXXXX";
    return directory + "/" + (named.size() <= nameMax ? named : std::string(".XXXXXX"));
}

// Gives the new file the old one's owner (where permitted) and mode, or the usual permissions
// for a new name: mkstemp makes the file private.
void TakeOverAttributes(int fd, const struct stat* old) {
    if (old == nullptr) {
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);
        return;
    }
    if (fchown(fd, old->st_uid, old->st_gid) != 0) {
        (void)!fchown(fd, static_cast<uid_t>(-1), old->st_gid);  // the group alone may be ours
    }
    fchmod(fd, old->st_mode & 07777);
}

}  // namespace

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
    if (IsStandardOutput(path_)) {
        OpenStraightThrough(STDOUT_FILENO);
        return;
    }
    if (path_.empty() || path_.back() == '/') {
        throw UsageError(CannotWrite(path_, "not a file name"));
    }
    const Resolved target = FollowLinks(path_);
    if (target.fd >= 0) {
        OpenStraightThrough(target.fd);
        return;
    }
    struct stat info {};
    const bool exists = stat(target.name.c_str(), &info) == 0;
    if (exists && S_ISDIR(info.st_mode)) {
        throw UsageError(CannotWrite(path_, "is a directory"));
    }
    if (target.magic || (exists && !S_ISREG(info.st_mode))) {
        const int fd = open(target.name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            throw UsageError(CannotWrite(path_, std::strerror(errno)));
        }
        OpenStraightThrough(fd);
        close(fd);
        return;
    }
    std::string pattern = TemporaryPattern(target.name);
    if (pattern.size() >= sizeof pendingPath) {
        throw UsageError(CannotWrite(path_, std::strerror(ENAMETOOLONG)));
    }
    WatchSignals();
    const int fd = mkstemp(pattern.data());
    if (fd < 0) {
        throw UsageError(CannotWrite(path_, std::strerror(errno)));
    }
    temporary_ = pattern;
    std::memcpy(pendingPath, temporary_.c_str(), temporary_.size() + 1);
    pending.store(true);
    target_ = target.name;
    TakeOverAttributes(fd, exists ? &info : nullptr);
    stream_ = fdopen(fd, "wb");
    if (stream_ == nullptr) {
        const int error = errno;
        close(fd);
        Discard();
        throw UsageError(CannotWrite(path_, std::strerror(error)));
    }
}

// Its own descriptor, so that closing the stream leaves `fd` (standard output, say) open.
void OutputFile::OpenStraightThrough(int fd) {
    const int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) {
        throw UsageError(CannotWrite(path_, std::strerror(errno)));
    }
    stream_ = fdopen(own, "wb");
    if (stream_ == nullptr) {
        const int error = errno;
        close(own);
        throw UsageError(CannotWrite(path_, std::strerror(error)));
    }
}

OutputFile::~OutputFile() {
    Discard();
}

void OutputFile::Discard() {
    if (stream_ != nullptr) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    if (!temporary_.empty()) {
        pending.store(false);
        unlink(temporary_.c_str());
        temporary_.clear();
    }
}

std::string OutputFile::WriteFailure(std::string_view reason) const {
    return CannotWrite(path_, reason);
}

std::string OutputFile::SystemWriteFailure() const {
    return WriteFailure(error_ != 0 ? std::strerror(error_) : "write error");
}

void OutputFile::Write(std::string_view text) {
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stream_) != text.size()) {
        error_ = error_ != 0 ? error_ : errno;
        throw UsageError(SystemWriteFailure());
    }
}

void OutputFile::Commit() {
    std::FILE* stream = stream_;
    stream_ = nullptr;
    errno = 0;
    const bool written = std::fflush(stream) == 0 && std::ferror(stream) == 0;
    error_ = error_ != 0 ? error_ : errno;
    errno = 0;
    const bool closed = std::fclose(stream) == 0;
    error_ = error_ != 0 ? error_ : errno;
    if (!written || !closed) {
        const std::string message = SystemWriteFailure();
        Discard();
        throw UsageError(message);
    }
    if (temporary_.empty()) {
        return;
    }
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
        const int renameError = errno;
        Discard();
        throw UsageError(WriteFailure(std::strerror(renameError)));
    }
    pending.store(false);
    temporary_.clear();
}

}  // namespace feldorin::cli
