// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/output_file.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>

#include "cli/arguments.h"
#include "cli/platform.h"
#include "cli/signals.h"

namespace feldorin::cli {

namespace {

using platform::DirectoryOf;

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
        if (platform::StatusOf(resolved.name, false).kind != platform::Kind::Link) {
            return resolved;
        }
        const std::optional<std::string> target = platform::ReadLink(resolved.name);
        if (!target) {
            throw UsageError(CannotWrite(path, platform::ErrorText(errno)));
        }
        resolved.name =
            target->front() == '/' ? *target : DirectoryOf(resolved.name) + "/" + *target;
    }
    throw UsageError(CannotWrite(path, platform::ErrorText(ELOOP)));
}

// What ends the name of every temporary file of this program: a live one is locked by its
// writer, so one that is not is its abandoned leftover.
constexpr std::string_view kTemporaryMark = ".feldorin-tmp-";
constexpr std::size_t kRandomLetters = 6;

// The temporary file's pattern beside `target`: named after it where the name fits the
// directory's limit, else a short one, so that any name the file system takes works.
std::string TemporaryPattern(const std::string& target) {
    const std::string directory = DirectoryOf(target);
    const std::string base = platform::BaseName(target);
    const std::string tail = std::string(kTemporaryMark) + std::string(kRandomLetters, 'X');
    const std::string named = "." + base + tail;
    return directory + "/" + (named.size() <= platform::LongestName(directory) ? named : tail);
}

bool IsTemporaryName(std::string_view name) {
    const std::size_t tail = kTemporaryMark.size() + kRandomLetters;
    if (name.size() < tail || name.front() != '.' ||
        name.substr(name.size() - tail, kTemporaryMark.size()) != kTemporaryMark) {
        return false;
    }
    const std::string_view letters = name.substr(name.size() - kRandomLetters);
    return std::all_of(letters.begin(), letters.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    });
}

// The temporary files a run killed in the middle left in `directory` (a kill between naming the
// file and renaming it, or anywhere where files cannot be made unnamed).
void RemoveAbandoned(const std::string& directory) {
    for (const std::string& name : platform::NamesIn(directory)) {
        if (IsTemporaryName(name)) {
            platform::RemoveIfUnlocked(directory + "/" + name);
        }
    }
}

// A test's way to the named temporary files of a file system that cannot make unnamed ones.
bool UnnamedAllowed() {
    const char* no = std::getenv("FELDORIN_TEST_NO_UNNAMED_FILES");
    return no == nullptr || *no == '\0';
}

// A new temporary file from `pattern` (which becomes its name), locked. Another run's clean-up
// may take it for abandoned between its making and its locking; then it is no longer under its
// name, and another is made. Allocates nothing once a file is made.
int MakeLockedTemporary(std::string& pattern) {
    const std::string given = pattern;
    for (int attempt = 0; attempt < 100; ++attempt) {
        pattern.replace(0, pattern.size(), given);  // in place: the same length
        const int fd = platform::MakeTemporary(pattern);
        if (fd < 0) {
            return fd;
        }
        const platform::Lock lock = platform::TryLock(fd);
        const std::optional<platform::FileStatus> made = platform::StatusOf(fd);
        if (lock == platform::Lock::Failed ||  // a file system without locks: as well as it can
            (lock == platform::Lock::Taken && made &&
             platform::StatusOf(pattern, false).identity == made->identity)) {
            return fd;
        }
        platform::Close(fd);
    }
    errno = EEXIST;
    return -1;
}

const OutputFile* openOutput = nullptr;

}  // namespace

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
    if (IsStandardOutput(path_)) {
        OpenStraightThrough(platform::kStandardOutput);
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
    const platform::FileStatus status = platform::StatusOf(target.name);
    const bool exists = status.kind != platform::Kind::Missing;
    if (status.kind == platform::Kind::Directory) {
        throw UsageError(CannotWrite(path_, "is a directory"));
    }
    // Another run's checkpoint, say, which would go on into a file that has no name any more.
    if (status.kind == platform::Kind::Regular && platform::IsLockedByAnother(target.name)) {
        throw UsageError(CannotWrite(path_, "in use by another run"));
    }
    if (target.magic || (exists && status.kind != platform::Kind::Regular)) {
        const int fd = platform::OpenForWriting(target.name);
        if (fd < 0) {
            throw UsageError(CannotWrite(path_, platform::ErrorText(errno)));
        }
        OpenStraightThrough(fd);
        platform::Close(fd);
        return;
    }
    // Every name is copied before the file is made: a constructor that throws after that would
    // leave it behind.
    target_ = target.name;
    resolved_ = platform::Resolved(target_).value_or("");
    if (exists) {
        identity_ = status.identity;
    }
    temporary_ = TemporaryPattern(target.name);
    if (temporary_.size() > kLongestRemovablePath) {
        temporary_.clear();
        throw UsageError(CannotWrite(path_, platform::ErrorText(ENAMETOOLONG)));
    }
    const std::string directory = DirectoryOf(target_);
    RemoveAbandoned(directory);
    // Unnamed, a file a killed run was writing goes with it; named, it is left, locked until then.
    int fd = UnnamedAllowed() ? platform::MakeUnnamed(directory) : -1;
    if (fd >= 0) {
        platform::TryLock(fd);  // for the moment it is named, before the rename
    } else {
        fd = MakeLockedTemporary(temporary_);
        if (fd < 0) {
            temporary_.clear();
            throw UsageError(CannotWrite(path_, platform::ErrorText(errno)));
        }
        named_ = true;
        RemoveOnSignal(temporary_);
    }
    platform::TakeOverAttributes(fd, exists ? &status : nullptr);
    // The lock lasts while any descriptor of the file is open: this one until the rename.
    lock_ = platform::Duplicate(fd);
    stream_ = lock_ < 0 ? nullptr : platform::WriteStream(fd);
    if (stream_ == nullptr) {
        const int error = errno;
        platform::Close(fd);
        Discard();
        throw RunError(CannotWrite(path_, platform::ErrorText(error)));
    }
    openOutput = this;
}

// Its own descriptor, so that closing the stream leaves `fd` (standard output, say) open. A
// failure is the name's (a closed descriptor, one open only for reading), so a usage error.
void OutputFile::OpenStraightThrough(int fd) {
    if (platform::WasClosedAtStart(fd)) {
        throw UsageError(CannotWrite(path_, platform::ErrorText(EBADF)));
    }
    const int own = platform::Duplicate(fd);
    if (own < 0) {
        throw UsageError(CannotWrite(path_, platform::ErrorText(errno)));
    }
    stream_ = platform::WriteStream(own);
    if (stream_ == nullptr) {
        const int error = errno;
        platform::Close(own);
        throw UsageError(CannotWrite(path_, platform::ErrorText(error)));
    }
    if (const std::optional<platform::FileStatus> status = platform::StatusOf(own);
        status && status->kind == platform::Kind::Regular) {
        identity_ = status->identity;  // standard output sent to a file, say
    }
    openOutput = this;
}

OutputFile::~OutputFile() {
    Discard();
}

void OutputFile::Discard() {
    if (openOutput == this) {
        openOutput = nullptr;
    }
    if (stream_ != nullptr) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    if (named_) {
        ForgetRemoval();
        platform::Remove(temporary_);
        named_ = false;
    }
    temporary_.clear();
    if (lock_ >= 0) {
        platform::Close(lock_);
        lock_ = -1;
    }
}

bool OutputFile::Overwrites(const std::string& path) {
    if (openOutput == nullptr) {
        return false;
    }
    try {
        const Resolved other = FollowLinks(path);
        if (other.fd >= 0) {
            const std::optional<platform::FileStatus> status = platform::StatusOf(other.fd);
            return status && openOutput->identity_ == status->identity;
        }
        const platform::FileStatus status = platform::StatusOf(other.name);
        if (status.kind != platform::Kind::Missing) {
            return openOutput->identity_ == status.identity;
        }
        return !openOutput->resolved_.empty() &&
               platform::Resolved(other.name) == openOutput->resolved_;
    } catch (const UsageError&) {
        return false;  // a name whose links cannot be followed is no file
    }
}

std::string OutputFile::WriteFailure(std::string_view reason) const {
    return CannotWrite(path_, reason);
}

std::string OutputFile::SystemWriteFailure() const {
    return WriteFailure(error_ != 0 ? platform::ErrorText(error_) : "write error");
}

void OutputFile::Write(std::string_view text) {
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stream_) != text.size()) {
        error_ = error_ != 0 ? error_ : errno;
        throw RunError(SystemWriteFailure());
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
        throw RunError(message);
    }
    if (temporary_.empty()) {
        Discard();
        return;
    }
    // On the disk before its name is: a crash of the machine must not leave the target empty.
    if (!platform::Sync(lock_)) {
        const int syncError = errno;
        Discard();
        throw RunError(WriteFailure(platform::ErrorText(syncError)));
    }
    // An unnamed file is named first, and the name renamed over the target, which is replaced in
    // one step as a file made with a name is.
    if (!named_) {
        if (!platform::LinkAsTemporary(lock_, temporary_)) {
            const int linkError = errno;
            Discard();
            throw RunError(WriteFailure(platform::ErrorText(linkError)));
        }
        named_ = true;
        RemoveOnSignal(temporary_);
    }
    if (!platform::Rename(temporary_, target_)) {
        const int renameError = errno;
        Discard();
        throw RunError(WriteFailure(platform::ErrorText(renameError)));
    }
    // Nothing that can fail comes after the rename. The directory is not synced: after a crash
    // of the machine the old file may be back, whole, which a rerun replaces.
    ForgetRemoval();
    named_ = false;
    Discard();
}

}  // namespace feldorin::cli
