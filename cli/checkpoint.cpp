// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/checkpoint.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "cli/arguments.h"
#include "cli/little_endian.h"

namespace feldorin::cli {

namespace {

constexpr std::string_view kMagic = "feldorin-cli checkpoint\n";
// Raised whenever the bytes of a header or a record change meaning.
constexpr std::uint32_t kFormat = 1;
constexpr std::size_t kRecordHead = 8 + 4;  // the unit, the result's length
constexpr std::size_t kChecksum = 8;

// FNV-1a over 64 bits: every step is a bijection of the state, so a change to any one byte
// always changes the sum.
std::uint64_t Checksum(std::string_view bytes) {
    std::uint64_t sum = 0xcbf29ce484222325;
    for (const char c : bytes) {
        sum = (sum ^ static_cast<unsigned char>(c)) * 0x100000001b3;
    }
    return sum;
}

// What the header names: the program's version, then the job.
std::string Named(const std::string& job) {
    return "feldorin-cli " FELDORIN_VERSION "\n" + job;
}

// The first of the space-separated words in which two jobs differ, as "theirs, not ours".
std::string FirstDifference(std::string_view theirs, std::string_view ours) {
    std::size_t at = 0;
    while (at < theirs.size() && at < ours.size() && theirs[at] == ours[at]) {
        ++at;
    }
    const std::size_t space = theirs.substr(0, at).rfind(' ');
    const std::size_t start = space == std::string_view::npos ? 0 : space + 1;
    const auto word = [start](std::string_view s) {
        const std::string_view rest = s.substr(std::min(start, s.size()));
        return std::string(rest.substr(0, std::min<std::size_t>(rest.find(' '), 60)));
    };
    return word(theirs) + ", not " + word(ours);
}

std::string Header(const std::string& job) {
    std::string header(kMagic);
    AppendLittleEndian(header, kFormat, 4);
    const std::string named = Named(job);
    AppendLittleEndian(header, named.size(), 8);
    header += named;
    AppendLittleEndian(header, Checksum(header), 8);
    return header;
}

// Signals that arrive while records are written wait until they are on the disk; then whatever
// was there before (the output file's clean-up, or the default) ends the program.
std::atomic<bool> recording{false};
std::atomic<int> deferred{0};
struct sigaction previous[NSIG];
constexpr int kDeferredSignals[] = {SIGINT, SIGTERM, SIGHUP};

void PassOn(int signal) {
    sigaction(signal, &previous[signal], nullptr);
    raise(signal);
}

extern "C" void DeferWhileRecording(int signal) {
    deferred.store(signal);
    if (!recording.load()) {
        if (const int s = deferred.exchange(0)) {
            PassOn(s);
        }
    }
}

// After any handler the output file installs, so that it is the one passed on to.
void DeferSignals() {
    for (const int s : kDeferredSignals) {
        struct sigaction action {};
        sigaction(s, nullptr, &previous[s]);
        if (previous[s].sa_handler == SIG_IGN) {
            continue;  // under nohup a hang-up must not end the run
        }
        action.sa_handler = DeferWhileRecording;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(s, &action, nullptr);
    }
}

void RestoreSignals() {
    for (const int s : kDeferredSignals) {
        if (previous[s].sa_handler != SIG_IGN) {
            sigaction(s, &previous[s], nullptr);
        }
    }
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

std::string Directory(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

Checkpoint::Checkpoint(std::string path, std::string job, std::uint64_t units,
                       std::function<bool(std::uint64_t, std::size_t)> resultFits)
    : path_(std::move(path)) {
    fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        Refuse(std::strerror(errno));
    }
    if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        close(fd_);
        fd_ = -1;
        Refuse(error == EWOULDBLOCK ? "in use by another run" : std::strerror(error));
    }
    try {
        struct stat info {};
        if (fstat(fd_, &info) != 0) {
            Refuse(std::strerror(errno));
        }
        if (!S_ISREG(info.st_mode)) {
            Refuse("not a regular file");
        }
        const std::string header = Header(job);
        if (info.st_size == 0) {
            Start(header);
        } else {
            ReadBack(job, units, resultFits);
        }
    } catch (...) {
        close(fd_);
        fd_ = -1;
        throw;
    }
    DeferSignals();
}

Checkpoint::~Checkpoint() {
    if (fd_ >= 0) {
        RestoreSignals();
        close(fd_);
    }
}

void Checkpoint::Refuse(const std::string& reason) const {
    throw UsageError("checkpoint '" + path_ + "': " + reason);
}

void Checkpoint::Start(const std::string& header) {
    if (!WriteAll(fd_, header) || fsync(fd_) != 0) {
        Refuse(std::string("cannot write: ") + std::strerror(errno));
    }
    // The file's name must last as well as its bytes.
    const int directory = open(Directory(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
        fsync(directory);
        close(directory);
    }
}

void Checkpoint::ReadBack(const std::string& job, std::uint64_t units,
                          const std::function<bool(std::uint64_t, std::size_t)>& resultFits) {
    std::string bytes;
    char buffer[1 << 16];
    for (ssize_t n; (n = read(fd_, buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            Refuse(std::string("cannot read: ") + std::strerror(errno));
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    const std::string_view text(bytes);
    if (text.substr(0, kMagic.size()) != kMagic) {
        Refuse("not a feldorin-cli checkpoint");
    }
    const std::size_t fixed = kMagic.size() + 4 + 8;
    if (text.size() < fixed + kChecksum || ReadLittleEndian(text, kMagic.size(), 4) != kFormat) {
        Refuse("written in another format (by another version of feldorin-cli)");
    }
    const std::uint64_t namedSize = ReadLittleEndian(text, kMagic.size() + 4, 8);
    if (namedSize > text.size() - fixed - kChecksum ||
        ReadLittleEndian(text, fixed + namedSize, 8) !=
            Checksum(text.substr(0, fixed + namedSize))) {
        Refuse("damaged (its header does not match its checksum)");
    }
    const std::string_view stored = text.substr(fixed, namedSize);
    const std::string ours = Named(job);
    if (stored != ours) {
        const std::string_view version = stored.substr(0, stored.find('\n'));
        if (version != std::string_view(ours).substr(0, ours.find('\n'))) {
            Refuse("written by " + std::string(version) + ", not by this version");
        }
        Refuse("written for other arguments (" +
               FirstDifference(stored.substr(version.size() + 1), job) + ")");
    }
    std::size_t at = fixed + namedSize + kChecksum;
    while (at < text.size()) {
        if (text.size() - at < kRecordHead) {
            break;  // cut short
        }
        const std::uint64_t unit = ReadLittleEndian(text, at, 8);
        const std::uint64_t length = ReadLittleEndian(text, at + 8, 4);
        // Records are appended whole, so only the last can be cut short, and a whole head that
        // is not this job's is damage.
        if (unit >= units || !resultFits(unit, length) || finished_.count(unit) != 0) {
            Refuse("damaged (the record at byte " + std::to_string(at) + " is not of this job)");
        }
        if (text.size() - at - kRecordHead < length + kChecksum) {
            break;
        }
        const std::string_view record = text.substr(at, kRecordHead + length);
        if (ReadLittleEndian(text, at + kRecordHead + length, 8) != Checksum(record)) {
            Refuse("damaged (the record at byte " + std::to_string(at) +
                   " does not match its checksum)");
        }
        finished_.emplace(unit, std::string(record.substr(kRecordHead)));
        at += kRecordHead + length + kChecksum;
    }
    // A record cut short goes, so that the next one follows the last whole one.
    if (at != text.size() && (ftruncate(fd_, static_cast<off_t>(at)) != 0 || fsync(fd_) != 0)) {
        Refuse(std::string("cannot write: ") + std::strerror(errno));
    }
    if (lseek(fd_, 0, SEEK_END) < 0) {
        Refuse(std::strerror(errno));
    }
}

void Checkpoint::Record(const std::vector<std::pair<std::uint64_t, std::string>>& results) {
    if (results.empty()) {
        return;
    }
    std::string bytes;
    for (const auto& [unit, result] : results) {
        const std::size_t start = bytes.size();
        AppendLittleEndian(bytes, unit, 8);
        AppendLittleEndian(bytes, result.size(), 4);
        bytes += result;
        AppendLittleEndian(bytes, Checksum(std::string_view(bytes).substr(start)), 8);
    }
    recording.store(true);
    const bool written = WriteAll(fd_, bytes) && fdatasync(fd_) == 0;
    const int error = errno;
    recording.store(false);
    if (const int s = deferred.exchange(0)) {
        PassOn(s);
    }
    if (!written) {
        Refuse(std::string("cannot write: ") + std::strerror(error));
    }
}

}  // namespace feldorin::cli
