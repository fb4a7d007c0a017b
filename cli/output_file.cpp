// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "cli/arguments.h"

namespace feldorin::cli {

namespace {

// The temporary file to remove when a signal ends the program; read by the handler, so a plain
// array of characters.
char pendingPath[4096];
std::atomic<bool> pending{false};

extern "C" void RemovePendingAndDie(int signal) {
    if (pending.load()) {
        unlink(pendingPath);
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void WatchSignals() {
    static const bool installed = [] {
        for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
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

std::string CannotWrite(const std::string& path, std::string_view reason) {
    return "cannot write '" + path + "': " + std::string(reason);
}

}  // namespace

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
    if (path_.empty() || path_.back() == '/') {
        throw UsageError(CannotWrite(path_, "not a file name"));
    }
    struct stat info {};
    if (stat(path_.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        throw UsageError(CannotWrite(path_, "is a directory"));
    }
    std::string pattern = Directory(path_) + "/." + BaseName(path_) + ".XXXXXX";
    if (pattern.size() >= sizeof pendingPath) {
        throw UsageError(CannotWrite(path_, "path too long"));
    }
    WatchSignals();
    const int fd = mkstemp(pattern.data());
    if (fd < 0) {
        throw UsageError(CannotWrite(path_, std::strerror(errno)));
    }
    temporary_ = pattern;
    std::memcpy(pendingPath, temporary_.c_str(), temporary_.size() + 1);
    pending.store(true);
    // mkstemp makes the file private; the finished file gets the usual permissions.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    stream_ = fdopen(fd, "wb");
    if (stream_ == nullptr) {
        const int error = errno;
        close(fd);
        Discard();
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

void OutputFile::Commit() {
    std::FILE* stream = stream_;
    stream_ = nullptr;
    const bool written = std::ferror(stream) == 0;
    errno = 0;
    const bool closed = std::fclose(stream) == 0;
    const int error = errno;
    if (!written || !closed) {
        Discard();
        throw UsageError(WriteFailure(error != 0 ? std::strerror(error) : "write error"));
    }
    if (std::rename(temporary_.c_str(), path_.c_str()) != 0) {
        const int renameError = errno;
        Discard();
        throw UsageError(WriteFailure(std::strerror(renameError)));
    }
    pending.store(false);
    temporary_.clear();
}

void WriteStandardOutput(std::string_view text) {
    const std::size_t written = std::fwrite(text.data(), 1, text.size(), stdout);
    if (written != text.size() || std::fflush(stdout) != 0) {
        throw UsageError(std::string("cannot write to standard output: ") + std::strerror(errno));
    }
}

}  // namespace feldorin::cli
