// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/output_file.h"

#include <cerrno>
#include <charconv>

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

// The temporary file's pattern beside `target`: named after it where the name fits the
// directory's limit, else a short one, so that any name the file system takes works.
std::string TemporaryPattern(const std::string& target) {
    const std::string directory = DirectoryOf(target);
    const std::string base = platform::BaseName(target);
    const std::string named = "." + base + ".XXXXXX";
    return directory + "/" +
           (named.size() <= platform::LongestName(directory) ? named : std::string(".XXXXXX"));
}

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
    temporary_ = TemporaryPattern(target.name);
    if (temporary_.size() > kLongestRemovablePath) {
        temporary_.clear();
        throw UsageError(CannotWrite(path_, platform::ErrorText(ENAMETOOLONG)));
    }
    const int fd = platform::MakeTemporary(temporary_);
    if (fd < 0) {
        temporary_.clear();
        throw UsageError(CannotWrite(path_, platform::ErrorText(errno)));
    }
    RemoveOnSignal(temporary_);
    platform::TakeOverAttributes(fd, exists ? &status : nullptr);
    stream_ = platform::WriteStream(fd);
    if (stream_ == nullptr) {
        const int error = errno;
        platform::Close(fd);
        Discard();
        throw RunError(CannotWrite(path_, platform::ErrorText(error)));
    }
}

// Its own descriptor, so that closing the stream leaves `fd` (standard output, say) open. A
// failure is the name's (a closed descriptor, one open only for reading), so a usage error.
void OutputFile::OpenStraightThrough(int fd) {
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
        ForgetRemoval();
        platform::Remove(temporary_);
        temporary_.clear();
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
        return;
    }
    if (!platform::Rename(temporary_, target_)) {
        const int renameError = errno;
        Discard();
        throw RunError(WriteFailure(platform::ErrorText(renameError)));
    }
    ForgetRemoval();
    temporary_.clear();
}

}  // namespace feldorin::cli
