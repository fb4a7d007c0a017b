// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace feldorin::cli {

// A file that appears under its name only when it is complete. It is written to a temporary file
// in the target's directory, which Commit renames over the target; until then the target is
// untouched, and when anything fails (or the program is interrupted) the temporary file is
// removed. Opening checks that the target can be written, so a bad output path is refused before
// any work is done. One output file at a time.
class OutputFile {
  public:
    // Throws UsageError naming `path` when its directory cannot take a new file.
    explicit OutputFile(std::string path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    std::FILE* Stream() { return stream_; }
    const std::string& Path() const { return path_; }

    // Closes the temporary file and moves it to the target. Throws UsageError when the data
    // could not be written in full or the rename fails; the target is then as it was.
    void Commit();

    // The message for a failed write, naming the target.
    std::string WriteFailure(std::string_view reason) const;

  private:
    void Discard();

    std::string path_;
    std::string temporary_;
    std::FILE* stream_ = nullptr;
};

// Writes `text` to standard output; throws UsageError when it cannot be written in full.
void WriteStandardOutput(std::string_view text);

}  // namespace feldorin::cli
