// SPDX-License-Identifier: GPL-3.0-or-later
// What a user of either system meets first: an output replacing an older file, names outside
// ASCII, the system's own separators, standard output byte for byte, and the same picture's bytes
// wherever it is rendered.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/cli/run_cli.h"

namespace feldorin::test {
namespace {

const std::vector<std::string> kRender = {"render", "--size",   "37x23", "--p",      "0.61",
                                          "--seed", "20261221", "--ops", "path,disp"};

std::vector<std::string> RenderTo(const std::string& path) {
    std::vector<std::string> args = kRender;
    args.insert(args.end(), {"-o", path});
    return args;
}

// What the Linux build writes for kRender.
constexpr std::size_t kRenderedSize = 698;
constexpr std::uint64_t kRenderedHash = 0x1b9697ebaf335ddau;

std::uint64_t Fnv1a(const std::string& bytes) {
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (const char c : bytes) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
    }
    return hash;
}

TEST(FileNames, AnOutputReplacesTheFileThatWasThere) {
    TempDir dir;
    const std::string png = dir.File("lattice.png");
    WriteFile(png, "an older file, longer than nothing and not a picture");
    const CliResult run = RunCli(RenderTo(png));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"lattice.png"});
    EXPECT_EQ(ReadPng(png).width, 37u);
    // Once more over its own output: the same bytes, still one file.
    const std::string first = ReadFile(png);
    ASSERT_EQ(RunCli(RenderTo(png)).status, 0);
    EXPECT_EQ(ReadFile(png), first);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"lattice.png"});
}

TEST(FileNames, ANameOutsideAsciiIsTheFileSystemsName) {
    TempDir dir;
    const std::string name = "Решётка Ø.png";
    const CliResult run = RunCli(RenderTo(dir.File(name)));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(dir.Names(), std::vector<std::string>{name});
    EXPECT_EQ(ReadPng(dir.File(name)).height, 23u);
}

TEST(FileNames, ATableNamedOutsideAsciiIsReadBack) {
    TempDir dir;
    const std::string table = dir.File("таблица.csv");
    const CliResult written = RunCli({"curve", "--size", "8x8", "--samples", "4", "--seed", "1",
                                      "--by-count", "1", "-o", table});
    ASSERT_EQ(written.status, 0) << written.err;
    const CliResult read = RunCli({"convolve", table, "--p", "0.5"});
    ASSERT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(read.out.rfind("p,samples,", 0), 0u) << read.out;
    EXPECT_NE(read.out.find("\n0.5,4,"), std::string::npos) << read.out;
}

TEST(FileNames, ARefusedNameOutsideAsciiIsQuotedAsGiven) {
    TempDir dir;
    const std::string missing = dir.File("нет") + "/файл.png";
    const CliResult run = RunCli(RenderTo(missing));
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("'" + missing + "'"), std::string::npos) << run.err;
    EXPECT_EQ(dir.Names(), std::vector<std::string>{});
}

#ifdef _WIN32
constexpr bool kBackslashSeparates = true;
#else
constexpr bool kBackslashSeparates = false;
#endif

TEST(FileNames, BackslashesAndADriveLetterSeparateTheDirectories) {
    if (!kBackslashSeparates) {
        GTEST_SKIP() << "a backslash is a letter of a name on POSIX";
    }
    TempDir dir;
    std::string windowsDir = dir.Path();
    std::replace(windowsDir.begin(), windowsDir.end(), '/', '\\');
    ASSERT_EQ(windowsDir[1], ':') << "the temporary directory is a whole path, with its drive";
    for (const std::string name : {"first.png", "second.png"}) {
        // The second replaces a file already there, through the same separators.
        WriteFile(dir.File(name), "old");
        const CliResult run = RunCli(RenderTo(windowsDir + "\\" + name));
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(ReadPng(dir.File(name)).width, 37u);
    }
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"first.png", "second.png"}));
}

#ifdef _WIN32
constexpr const char* kNullDevice = "NUL";
#else
constexpr const char* kNullDevice = "/dev/null";
#endif

TEST(FileNames, TheNullDeviceTakesTheOutputInPlace) {
    const CliResult run = RunCli(RenderTo(kNullDevice));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
}

TEST(FileNames, StandardOutputIsWrittenByteForByte) {
    const CliResult run =
        RunCli({"dump", "--size", "9x5", "--p", "0.5", "--seed", "3", "--ops", "path"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.find('\r'), std::string::npos);
    ASSERT_FALSE(run.out.empty());
    EXPECT_EQ(run.out.back(), '\n');
    // A PNG through standard output too: any translation of line ends would break it.
    TempDir dir;
    const CliResult png = RunCli(RenderTo("-"), dir.File("out.png"));
    ASSERT_EQ(png.status, 0) << png.err;
    EXPECT_EQ(ReadPng(dir.File("out.png")).width, 37u);
}

// The PNG's bytes, not only its pixels, are the same on every system: one encoder (libpng with
// zlib, of the same versions) at the same settings. The figures are those of the Linux build.
TEST(FileNames, ThePicturesBytesAreTheSameOnEverySystem) {
    TempDir dir;
    const std::string png = dir.File("lattice.png");
    ASSERT_EQ(RunCli(RenderTo(png)).status, 0);
    const std::string bytes = ReadFile(png);
    EXPECT_EQ(bytes.size(), kRenderedSize);
    EXPECT_EQ(Fnv1a(bytes), kRenderedHash);
}

}  // namespace
}  // namespace feldorin::test
