// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace feldorin::test {

struct CliResult {
    int status = -1;  // the exit status, or -1 when the program did not exit normally
    std::string out;
    std::string err;
    std::uint64_t peakKb = 0;  // the most memory the program held at once (its peak resident set)
};

// How feldorin-cli is started: standard input empty, standard output and error captured (neither
// a terminal). With `stdoutPath` the output goes to that file instead. With `memoryLimitKb` the
// program runs under that limit of address space, with `fileSizeLimit` under that limit of the
// bytes a file may have (SIGXFSZ ignored, so that a write beyond it fails). With `stderrFd` its
// standard error is that descriptor (a terminal, say) and `err` stays empty. `ignored` signals
// are ignored when it starts, as nohup leaves SIGHUP; `environment` is added to the test's. With
// `launcher` (a launcher's path and its options, mpirun say) the program is started through it.
struct CliOptions {
    std::vector<std::string> args;
    std::string stdoutPath;
    std::uint64_t memoryLimitKb = 0;
    int stderrFd = -1;
    std::uint64_t fileSizeLimit = 0;
    std::vector<int> ignored;
    std::vector<std::string> environment;
    std::vector<std::string> launcher;
};

#ifdef _WIN32
// Windows has no address space or file size limit that a parent sets for its child, and holds a
// command line to 32767 characters: the tests that need more skip there.
inline constexpr bool kChildLimits = false;
inline constexpr std::size_t kLongestCommandLine = 32767;
#else
inline constexpr bool kChildLimits = true;
inline constexpr std::size_t kLongestCommandLine = SIZE_MAX;
#endif
inline constexpr const char* kNoChildLimits = "Windows sets no address space limit on a child";
inline constexpr const char* kCommandLineTooLong = "longer than a Windows command line";

// A started feldorin-cli; Finish waits for it.
class CliProcess {
  public:
    explicit CliProcess(const CliOptions& options);
    ~CliProcess();
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    int Pid() const { return pid_; }
    // Stops the process (SIGSTOP); false when it had ended already.
    bool Stop();
    CliResult Finish();

  private:
    CliOptions options_;
    std::string capture_;
    int pid_ = -1;
#ifdef _WIN32
    void* process_ = nullptr;  // the process's handle
#endif
    int wstatus_ = 0;
};

CliResult RunCli(const CliOptions& options);

// Runs feldorin-cli with `args` and waits for it, as CliOptions tells.
CliResult RunCli(const std::vector<std::string>& args, const std::string& stdoutPath = "",
                 std::uint64_t memoryLimitKb = 0, int stderrFd = -1);

// A lattice and the ops done to it, as dump and render take them.
struct LatticeArgs {
    std::uint32_t x;
    std::uint32_t y;
    const char* p;
    std::uint32_t seed;
    const char* ops;

    // --size, --p, --seed and --ops with these values.
    std::vector<std::string> Args() const;
};
void PrintTo(const LatticeArgs& args, std::ostream* os);

// A fresh directory, removed with everything in it when the object goes.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    // The names in the directory, sorted, hidden ones included.
    std::vector<std::string> Names() const;

  private:
    std::string path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& text);

// A PNG file decoded to 8-bit RGB, three bytes per pixel, rows top down.
struct RgbImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool storedAsRgb = false;  // the file itself is 8-bit RGB without alpha or palette
    std::vector<std::uint8_t> rgb;

    std::uint32_t Word(std::uint32_t x, std::uint32_t y) const;  // back to 0x00BBGGRR
};
RgbImage ReadPng(const std::string& path);

using OrderedJson = nlohmann::ordered_json;

// The fields of one CSV line; an empty field stays as an empty string.
std::vector<std::string> Fields(const std::string& line);

// The columns that end a curve's or a sweep's table on the open lattice (a sweep's any_spanning
// first) and on the torus.
inline const std::string kCrossingColumns =
    ",crossing_y,crossing_y_low,crossing_y_high,crossing_y_se,crossing_either,crossing_either_low,"
    "crossing_either_high,crossing_either_se,crossing_both,crossing_both_low,crossing_both_high,"
    "crossing_both_se";
inline const std::string kSweepAnySpanningColumns =
    ",any_spanning,any_spanning_low,any_spanning_high,any_spanning_se";
inline const std::string kWrappingColumns =
    ",wrapping_x,wrapping_x_low,wrapping_x_high,wrapping_x_se,wrapping_y,wrapping_y_low,"
    "wrapping_y_high,wrapping_y_se,wrapping_either,wrapping_either_low,wrapping_either_high,"
    "wrapping_either_se,wrapping_both,wrapping_both_low,wrapping_both_high,wrapping_both_se,"
    "wrapping_x_only,wrapping_x_only_low,wrapping_x_only_high,wrapping_x_only_se";

// A CSV table as one map per row, column name to text; expects `header` as its first line.
using CsvRow = std::map<std::string, std::string>;
std::vector<CsvRow> ParseCsv(const std::string& text, const std::string& header);

}  // namespace feldorin::test
