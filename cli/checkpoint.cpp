// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/checkpoint.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "cli/arguments.h"
#include "cli/little_endian.h"
#include "cli/output_file.h"
#include "cli/platform.h"
#include "cli/signals.h"

namespace feldorin::cli {

namespace {

constexpr std::string_view kMagic = "feldorin-cli checkpoint\n";
// Raised whenever the bytes of a header or a record change meaning.
constexpr std::uint32_t kFormat = 1;
constexpr std::size_t kRecordHead = 8 + 4;  // the unit, the result's length
constexpr std::size_t kChecksum = 8;
constexpr const char* kCutShort =
    "cut short in its header, and not this job's (it holds no finished unit: remove it)";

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

std::string SystemSays(const char* what) {
    return std::string(what) + platform::ErrorText(errno);
}

}  // namespace

Checkpoint::Checkpoint(std::string path, std::string job, std::uint64_t units,
                       std::function<bool(std::uint64_t, std::size_t)> resultFits)
    : path_(std::move(path)) {
    // The table would be renamed over the records, or written into them.
    if (OutputFile::Overwrites(path_)) {
        Refuse("the same file as the output");
    }
    fd_ = platform::OpenForUpdate(path_, fresh_);
    // A finished checkpoint gives its table again from a file that may not be written.
    const int writeRefused = fd_ < 0 && platform::IsWriteRefused(errno) ? errno : 0;
    if (writeRefused != 0) {
        fd_ = platform::OpenForReading(path_);
        errno = writeRefused;
    }
    if (fd_ < 0) {
        Refuse(SystemSays(""));
    }
    if (const platform::Lock lock = platform::TryLock(fd_, writeRefused != 0);
        lock != platform::Lock::Taken) {
        const std::string reason =
            lock == platform::Lock::InUse ? "in use by another run" : SystemSays("");
        platform::Close(fd_);
        fd_ = -1;
        Refuse(reason);
    }
    try {
        const std::optional<platform::FileStatus> status = platform::StatusOf(fd_);
        if (!status) {
            Fail(SystemSays(""));
        }
        if (status->kind != platform::Kind::Regular) {
            Refuse("not a regular file");
        }
        const std::string header = Header(job);
        if (status->size == 0 && writeRefused == 0) {
            Start(header);
        } else if (status->size != 0) {
            ReadBack(job, header, units, resultFits, writeRefused == 0);
        }
        if (writeRefused != 0 && finished_.size() < units) {
            Refuse(platform::ErrorText(writeRefused));
        }
    } catch (...) {
        Discard();
        throw;
    }
}

Checkpoint::~Checkpoint() {
    if (fd_ >= 0 && !holdsUnits_) {
        Discard();
    } else if (fd_ >= 0) {
        platform::Close(fd_);
    }
}

// A file this run made and put no unit in is worth nothing, and the next run would meet it
// (cut short, perhaps, by a disk that was full) in place of no file at all.
void Checkpoint::Discard() {
    if (fresh_) {
        platform::Remove(path_);
    }
    platform::Close(fd_);
    fd_ = -1;
}

void Checkpoint::Refuse(const std::string& reason) const {
    throw UsageError("checkpoint '" + path_ + "': " + reason);
}

void Checkpoint::Fail(const std::string& reason) const {
    throw RunError("checkpoint '" + path_ + "': " + reason);
}

void Checkpoint::Start(const std::string& header) {
    if (!platform::WriteAll(fd_, header) || !platform::Sync(fd_)) {
        Fail(SystemSays("cannot write: "));
    }
    // The file's name must last as well as its bytes.
    platform::SyncDirectory(platform::DirectoryOf(path_));
}

void Checkpoint::ReadBack(const std::string& job, const std::string& header, std::uint64_t units,
                          const std::function<bool(std::uint64_t, std::size_t)>& resultFits,
                          bool writable) {
    std::string bytes;
    if (!platform::ReadToEnd(fd_, bytes)) {
        Fail(SystemSays("cannot read: "));
    }
    const std::string_view text(bytes);
    // The start of this job's own header, and nothing after it: there is no unit to keep.
    if (text.size() < header.size() && std::string_view(header).substr(0, text.size()) == text &&
        writable) {
        if (!platform::Truncate(fd_, 0) || !platform::SeekToStart(fd_)) {
            Fail(SystemSays("cannot write: "));
        }
        std::fprintf(stderr,
                     "feldorin-cli: note: checkpoint '%s' was cut short in its header and holds "
                     "no finished unit: started afresh\n",
                     path_.c_str());
        fresh_ = true;
        Start(header);
        return;
    }
    const std::size_t magic = std::min(text.size(), kMagic.size());
    if (text.substr(0, magic) != kMagic.substr(0, magic)) {
        Refuse("not a feldorin-cli checkpoint");
    }
    const std::size_t fixed = kMagic.size() + 4 + 8;
    if (text.size() >= kMagic.size() + 4 && ReadLittleEndian(text, kMagic.size(), 4) != kFormat) {
        Refuse("written in another format (by another version of feldorin-cli)");
    }
    if (text.size() < fixed + kChecksum ||
        ReadLittleEndian(text, kMagic.size() + 4, 8) > text.size() - fixed - kChecksum) {
        Refuse(kCutShort);
    }
    const std::uint64_t namedSize = ReadLittleEndian(text, kMagic.size() + 4, 8);
    if (ReadLittleEndian(text, fixed + namedSize, 8) !=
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
    if (at != text.size() && writable && (!platform::Truncate(fd_, at) || !platform::Sync(fd_))) {
        Fail(SystemSays("cannot write: "));
    }
    if (!platform::SeekToEnd(fd_)) {
        Fail(SystemSays(""));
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
    holdsUnits_ = true;  // whole or cut short, they are for the next run to judge
    bool written = false;
    int error = 0;
    {
        const SignalsDeferred whole;
        written = platform::WriteAll(fd_, bytes) && platform::Sync(fd_, false);
        error = errno;
    }
    if (!written) {
        Fail("cannot write: " + platform::ErrorText(error));
    }
}

}  // namespace feldorin::cli
