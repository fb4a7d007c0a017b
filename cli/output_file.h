// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "cli/platform.h"

namespace feldorin::cli {

// Where a command's output goes, named by -o. A regular file (or a name that does not exist yet)
// appears under its name only when it is complete: it is written to a temporary file in the
// target's directory, which Commit renames over the target, keeping the old file's mode and owner;
// until then the target is untouched, and when anything fails (or the program is interrupted) the
// temporary file is removed. Where the file system can, the temporary file has no name until
// Commit names it, just before the rename, so that a run killed outright leaves nothing; elsewhere
// it is a hidden ".NAME.feldorin-tmp-XXXXXX", locked by its writer while it lives, and any such
// file whose writer is gone is removed by the next run that writes into the same directory. A
// symbolic link is followed, and the file it names is what gets replaced. Anything else (a FIFO,
// a device, standard output as "-" or /dev/stdout) is written straight through: it cannot be
// replaced, and renaming over it would harm it. Opening checks that the target can be written,
// so a bad output path is refused before any work is done. One output file at a time.
class OutputFile {
  public:
    // Throws UsageError naming `path` when it cannot be written, RunError when the system fails
    // to make a stream of it.
    explicit OutputFile(std::string path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    std::FILE* Stream() { return stream_; }
    const std::string& Path() const { return path_; }

    // Writes `text`; throws RunError with the system's reason when it cannot.
    void Write(std::string_view text);

    // Finishes the output: a replaced file is closed and moved to the target. Throws RunError
    // when the data could not be written in full or the rename fails; the target is then as it
    // was (as far as a file written straight through can be).
    void Commit();

    // Whether `path` (its links followed) is the file the output now open writes or replaces.
    static bool Overwrites(const std::string& path);

    // The message for a failed write, naming the target.
    std::string WriteFailure(std::string_view reason) const;
    // WriteFailure with the reason the system gave for the last failed call on the stream.
    std::string SystemWriteFailure() const;

  private:
    void OpenStraightThrough(int fd);
    void Discard();

    std::string path_;
    std::string target_;     // the file the links lead to, which the temporary one replaces
    std::string resolved_;   // the target from the root
    std::string temporary_;  // empty when written straight through
    bool named_ = false;     // the temporary file has the name `temporary_` (else it has none)
    int lock_ = -1;          // holds the temporary file's lock until it is renamed
    std::optional<platform::FileIdentity> identity_;  // of what is written into or replaced
    std::FILE* stream_ = nullptr;
    int error_ = 0;  // errno of the first failed write
};

// The name standard output is given by in messages.
inline constexpr std::string_view kStandardOutputName = "standard output";
}  // namespace feldorin::cli
