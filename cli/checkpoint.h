// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace feldorin::cli {

// The finished units of one job, kept in a file so that a stopped run can take up where it left
// off. The file starts with a header naming the job (the format, the program's version and
// `job`, a text of every argument the results depend on) and its checksum; then one record per
// finished unit (its index, its result's bytes, and a checksum of both), appended and fsync'ed
// as the unit finishes, several at once in one write. A record cut short at the end (the
// program was killed while writing it) is dropped and the file continues from the record before;
// a file that is the start of this job's header and nothing more (a disk that was full) holds no
// unit and is begun afresh, with a note on standard error; anything else that does not read back
// as this job's header and whole, distinct records of sizes the job takes is refused, and the
// file is left as it is. A file this run made (or began afresh) and put no unit in is removed
// when the run fails. A finished file that may not be written (a read-only file system) is read
// and not written. SIGINT, SIGTERM and SIGHUP that arrive while records are being written end
// the program once they are written. The file is locked while open, so two runs cannot share it.
// One checkpoint at a time.
class Checkpoint {
  public:
    // Opens or starts `path`. `resultFits` says whether a result of a size can be the unit's;
    // `units` bounds the indices. Throws UsageError naming the file and the reason when it is the
    // output (OutputFile::Overwrites), is not this job's, is damaged, is in use, cannot be opened
    // or is not finished and may not be written; RunError when it cannot be read or written.
    Checkpoint(std::string path, std::string job, std::uint64_t units,
               std::function<bool(std::uint64_t, std::size_t)> resultFits);
    ~Checkpoint();
    Checkpoint(const Checkpoint&) = delete;
    Checkpoint& operator=(const Checkpoint&) = delete;

    // The results the file held when it was opened, by unit; moved out.
    std::map<std::uint64_t, std::string> TakeFinished() { return std::move(finished_); }

    // Appends these units' results durably: returns once they are on the disk. Throws RunError
    // when they cannot be written.
    void Record(const std::vector<std::pair<std::uint64_t, std::string>>& results);

  private:
    void Start(const std::string& header);
    void ReadBack(const std::string& job, const std::string& header, std::uint64_t units,
                  const std::function<bool(std::uint64_t, std::size_t)>& resultFits, bool writable);
    void Discard();
    [[noreturn]] void Refuse(const std::string& reason) const;  // the file is not fit
    [[noreturn]] void Fail(const std::string& reason) const;    // the system failed

    std::string path_;
    int fd_ = -1;
    bool fresh_ = false;       // made (or begun afresh) by this run
    bool holdsUnits_ = false;  // this run has written units into it
    std::map<std::uint64_t, std::string> finished_;
};

}  // namespace feldorin::cli
