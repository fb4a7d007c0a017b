// SPDX-License-Identifier: GPL-3.0-or-later
// render: the PNG read back pixel by pixel.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <pty.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <string>
#include <vector>

#include "model/displacement/displacement.h"
#include "model/lattice/lattice.h"
#include "model/path/path.h"
#include "picture/calm_colours.h"
#include "picture/compose_image.h"
#include "picture/compose_reduced.h"
#include "tests/cli/run_cli.h"
#include "tests/model/lattice_text.h"

namespace feldorin::test {
namespace {

// Runs the render command and checks the PNG files it writes. The tests that compare whole
// pictures rebuild the lattice in their own process from the same size, probability and seed,
// repeat the path and displacement steps in the command's order, and compose the expected pixels
// from that model. The size, seed and steps given as text to the command must therefore agree with
// the numbers given to the model. Other tests check the path against the output of dump, the
// replacement of an old file, and the progress bar. Files go into a TempDir made by the test,
// whose listing also shows whether anything was left behind.
struct RenderCase : LatticeArgs {
    bool maxCluster;
    // Pixels along each side of a cell: 3 turns 23 x 14 cells into 69 x 42 pixels.
    std::uint32_t scale;
    // The expected outcome of the ops, asserted after each of them. With empty ops the loop does
    // not run, so the value is not looked at.
    bool spans;
};

void PrintTo(const RenderCase& c, std::ostream* os) {
    // The cast selects the overload for the base. Without it this function would be the better
    // match and would call itself without end.
    PrintTo(static_cast<const LatticeArgs&>(c), os);
    *os << (c.maxCluster ? " --max-cluster" : "") << " --scale " << c.scale;
}

class RenderMatchesPicture : public ::testing::TestWithParam<RenderCase> {};

// The window's picture of the same state, with the path and displacement layers shown when the
// last op of their kind succeeded.
TEST_P(RenderMatchesPicture, EveryPixel) {
    const RenderCase& c = GetParam();
    TempDir dir;
    const std::string png = dir.File("lattice.png");
    std::vector<std::string> args = c.Args();
    args.insert(args.begin(), "render");
    args.insert(args.end(), {"--scale", std::to_string(c.scale), "-o", png});
    if (c.maxCluster) {
        args.push_back("--max-cluster");
    }
    const CliResult run = RunCli(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    // The listing holds the picture alone, so no temporary file of the writer remains.
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"lattice.png"});

    // The probability is kept as text, so the command and the model start from the same digits.
    SimulationState model = RandomState(c.x, c.y, std::stod(c.p), c.seed);
    DisplayFlags flags;
    flags.maxCluster = c.maxCluster;
    // Walks the list by pointer. For "path,disp", op moves 4 to the comma, 1 to the "d", then 4 to
    // the terminating zero. Both names have four letters, and whatever does not start with "path"
    // is taken for "disp", so the ops may hold only these two.
    for (const char* op = c.ops; *op != '\0';) {
        if (std::string_view(op).starts_with("path")) {
            flags.path = FindNewPath(model);
            op += 4;
        } else {
            // The displacement is set up only for a spanning largest cluster; otherwise its layer
            // stays hidden, as the expected picture needs.
            flags.displacement = MaxClusterSpans(model);
            if (flags.displacement) {
                InitDisplacement(model);
            }
            op += 4;
        }
        ASSERT_EQ(flags.path || flags.displacement, c.spans);
        op += *op == ',' ? 1 : 0;
    }
    // Widening the first factor makes the multiplication run in std::size_t instead of 32 bits.
    std::vector<std::uint32_t> picture(std::size_t{c.x} * c.y);
    ComposeImage(model, flags, picture.data(), c.x);

    const RgbImage image = ReadPng(png);
    EXPECT_TRUE(image.storedAsRgb);
    ASSERT_EQ(image.width, c.x * c.scale);
    ASSERT_EQ(image.height, c.y * c.scale);
    int wrong = 0;
    for (std::uint32_t py = 0; py < image.height; ++py) {
        for (std::uint32_t px = 0; px < image.width; ++px) {
            // Integer division maps a pixel back to its cell. At scale 3 and width 23, pixel (7,
            // 4) lies in cell (2, 1), which is entry 1 * 23 + 2 = 25.
            const std::uint32_t expected = picture[(py / c.scale) * c.x + px / c.scale];
            // wrong grows only when the pixels differ, because && skips the increment otherwise.
            // The first five differences are reported one by one, and the rest only add to the
            // total checked at the end.
            if (image.Word(px, py) != expected && ++wrong <= 5) {
                ADD_FAILURE() << "pixel (" << px << ", " << py << ") is " << std::hex
                              << image.Word(px, py) << ", expected " << expected;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

// The case at 0.45 covers ops that fail: neither layer may appear. The two 14 x 23 cases run the
// same ops in opposite orders, and 1 x 7 is a lattice of a single column.
INSTANTIATE_TEST_SUITE_P(
    Flags, RenderMatchesPicture,
    ::testing::Values(RenderCase{{23, 14, "0.6", 5, ""}, false, 1, false},
                      RenderCase{{23, 14, "0.7", 5, "path"}, false, 1, true},
                      RenderCase{{23, 14, "0.7", 5, "path"}, true, 3, true},
                      RenderCase{{14, 23, "0.7", 6, "path,disp"}, true, 2, true},
                      RenderCase{{14, 23, "0.7", 6, "disp,path"}, false, 1, true},
                      RenderCase{{30, 20, "0.45", 9, "path,disp"}, true, 1, false},
                      RenderCase{{1, 7, "0.9", 3, "path"}, false, 4, true}));

// reduction is the N of --scale 1/N. Each case needs a spanning sample, since the test asserts
// that a path was found.
struct ReducedCase : LatticeArgs {
    bool maxCluster;
    std::uint32_t reduction;
};

void PrintTo(const ReducedCase& c, std::ostream* os) {
    PrintTo(static_cast<const LatticeArgs&>(c), os);
    *os << (c.maxCluster ? " --max-cluster" : "") << " --scale 1/" << c.reduction;
}

class RenderReducedMatchesTheRule : public ::testing::TestWithParam<ReducedCase> {};

// --scale 1/N: one pixel for N × N cells, the last ones covering the cells left over, each by the
// priority rule read cell by cell (path, displacement, largest cluster, first occupied cell).
TEST_P(RenderReducedMatchesTheRule, EveryPixel) {
    const ReducedCase& c = GetParam();
    TempDir dir;
    const std::string png = dir.File("lattice.png");
    std::vector<std::string> args = c.Args();
    args.insert(args.begin(), "render");
    args.insert(args.end(), {"--scale", "1/" + std::to_string(c.reduction), "-o", png});
    if (c.maxCluster) {
        args.push_back("--max-cluster");
    }
    const CliResult run = RunCli(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");

    SimulationState model = RandomState(c.x, c.y, std::stod(c.p), c.seed);
    DisplayFlags flags;
    flags.maxCluster = c.maxCluster;
    const std::string_view ops = c.ops;
    // Unlike the loop of the unreduced test, this understands just "path" and "disp,path". The
    // displacement comes first, as in the command's list; a case with the ops the other way round
    // would need different code.
    if (ops.starts_with("disp") && MaxClusterSpans(model)) {
        InitDisplacement(model);
        flags.displacement = true;
    }
    flags.path = ops.ends_with("path") && FindNewPath(model);
    ASSERT_TRUE(flags.path) << "the sample must span";
    // Sides are rounded up so that left-over cells get a pixel: 41 cells at 1/3 give 14 pixels,
    // the last of them covering two cells, and 130 cells at 1/64 give 3.
    const std::uint32_t wide = ReducedSide(c.x, c.reduction);
    const std::uint32_t high = ReducedSide(c.y, c.reduction);
    std::vector<std::uint32_t> picture(std::size_t{wide} * high);
    // The expected picture comes from the cell-by-cell reference, not from ComposeReduced, so an
    // error in the latter is not repeated on the expected side.
    ComposeReducedReference(model, flags, c.reduction, picture.data(), wide);

    const RgbImage image = ReadPng(png);
    ASSERT_EQ(image.width, wide);
    ASSERT_EQ(image.height, high);
    int wrong = 0;
    for (std::uint32_t py = 0; py < high; ++py) {
        for (std::uint32_t px = 0; px < wide; ++px) {
            const std::uint32_t expected = picture[std::size_t{py} * wide + px];
            if (image.Word(px, py) != expected && ++wrong <= 5) {
                ADD_FAILURE() << "pixel (" << px << ", " << py << ") is " << std::hex
                              << image.Word(px, py) << ", expected " << expected;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

// Sides that are and are not multiples of N; "disp,path" only: the displacement then the path.
INSTANTIATE_TEST_SUITE_P(Reductions, RenderReducedMatchesTheRule,
                         ::testing::Values(ReducedCase{{40, 30, "0.65", 4, "disp,path"}, false, 2},
                                           ReducedCase{{41, 29, "0.65", 4, "disp,path"}, true, 3},
                                           ReducedCase{{97, 61, "0.68", 8, "disp,path"}, false, 8},
                                           ReducedCase{{97, 61, "0.68", 8, "path"}, true, 5},
                                           ReducedCase{
                                               {130, 70, "0.62", 2, "disp,path"}, false, 64},
                                           ReducedCase{{23, 14, "0.7", 5, "path"}, false, 1}));

// Zoomed out in the calm colouring: the same rule over the calm colours, as the window draws it
// (ComposeReducedWith is held to the literal rule in the picture's own tests).
TEST(Render, ReducedInCalmColours) {
    // Neither side of 97 x 61 is a multiple of 2 or 7, so both reductions have left-over cells at
    // the edges: the pictures are 49 x 31 and 14 x 9.
    for (const std::uint32_t reduction : {2u, 7u}) {
        TempDir dir;
        const std::string png = dir.File("lattice.png");
        const CliResult run =
            RunCli({"render", "--size", "97x61", "--p", "0.68", "--seed", "8", "--ops", "disp,path",
                    "--colours", "calm", "--scale", "1/" + std::to_string(reduction), "-o", png});
        ASSERT_EQ(run.status, 0) << run.err;

        SimulationState model = RandomState(97, 61, 0.68, 8);
        DisplayFlags flags;
        ASSERT_TRUE(MaxClusterSpans(model));
        // The same order as in --ops: the displacement is set up before the path is searched for.
        InitDisplacement(model);
        flags.displacement = true;
        flags.path = FindNewPath(model);
        const std::vector<std::uint32_t> calm = CalmColours(model);
        const std::uint32_t wide = ReducedSide(97, reduction);
        const std::uint32_t high = ReducedSide(61, reduction);
        std::vector<std::uint32_t> picture(std::size_t{wide} * high);
        ComposeReducedWith(model, flags, calm.data(), reduction, picture.data(), wide);
        std::vector<std::uint32_t> program(picture.size());
        ComposeReduced(model, flags, reduction, program.data(), wide);
        // If both colourings gave the same reduced picture, a command that ignored --colours would
        // pass the comparison below.
        ASSERT_NE(picture, program) << "the case must tell the colourings apart";

        const RgbImage image = ReadPng(png);
        ASSERT_EQ(image.width, wide);
        ASSERT_EQ(image.height, high);
        // Pixels are gathered row by row, the layout of picture, so the two vectors can be
        // compared directly.
        std::vector<std::uint32_t> read;
        for (std::uint32_t py = 0; py < high; ++py) {
            for (std::uint32_t px = 0; px < wide; ++px) {
                read.push_back(image.Word(px, py));
            }
        }
        EXPECT_EQ(read, picture) << "1/" << reduction;
    }
}

// Independent of the picture rule: every cell of dump's path is red in the picture, blocks of
// scale × scale pixels with the lattice's x across and y down.
TEST(Render, PathOfTheDumpIsRed) {
    // Both commands get these same options, so dump and render work on the same sample and the
    // same path.
    const std::vector<std::string> common = {"--size", "40x25", "--p",   "0.65",
                                             "--seed", "31",    "--ops", "disp,path"};
    std::vector<std::string> dumpArgs = {"dump"};
    dumpArgs.insert(dumpArgs.end(), common.begin(), common.end());
    const CliResult dump = RunCli(dumpArgs);
    ASSERT_EQ(dump.status, 0) << dump.err;
    // The entries of "ops" follow the order of --ops, so index 1 is the path and index 0 the
    // displacement.
    const OrderedJson path = OrderedJson::parse(dump.out)["ops"][1]["path"];
    ASSERT_TRUE(path.is_array()) << "the sample must span";

    TempDir dir;
    std::vector<std::string> renderArgs = {"render", "--scale", "2", "-o", dir.File("p.png")};
    renderArgs.insert(renderArgs.end(), common.begin(), common.end());
    const CliResult render = RunCli(renderArgs);
    ASSERT_EQ(render.status, 0) << render.err;
    const RgbImage image = ReadPng(dir.File("p.png"));
    ASSERT_EQ(image.width, 80u);
    ASSERT_EQ(image.height, 50u);
    std::size_t red = 0;
    for (std::uint32_t py = 0; py < image.height; ++py) {
        for (std::uint32_t px = 0; px < image.width; ++px) {
            red += image.Word(px, py) == kPathColour ? 1 : 0;
        }
    }
    // A cell is 2 x 2 pixels, hence the factor 4. The count rules out red pixels elsewhere, and
    // the loop below shows that the path's own pixels are red; either check alone would miss one
    // kind of error.
    EXPECT_EQ(red, path.size() * 4) << "only the path is red";
    for (const auto& cell : path) {
        const std::uint32_t x = cell[0], y = cell[1];
        for (std::uint32_t k = 0; k < 4; ++k) {
            // k runs over the four pixels of the block: k % 2 is the column and k / 2 the row.
            // Cell (3, 5) gives pixels (6, 10), (7, 10), (6, 11) and (7, 11).
            EXPECT_EQ(image.Word(2 * x + k % 2, 2 * y + k / 2), kPathColour)
                << "cell (" << x << ", " << y << ")";
        }
    }
}

// The torus's picture: its clusters' colours, and with --max-cluster its largest cluster, which
// here is larger than the open lattice's, joined across a seam.
TEST(Render, PeriodicBoundaryDrawsTheTorusClusters) {
    // These repeat the "30x20" and "11" passed to the command as text; a change to one must be
    // made to the other.
    constexpr std::uint32_t kX = 30, kY = 20, kSeed = 11;
    for (const bool maxCluster : {false, true}) {
        SCOPED_TRACE(maxCluster ? "--max-cluster" : "colours");
        TempDir dir;
        std::vector<std::string> args = {
            "render", "--size",     "30x20",    "--p", "0.55",           "--seed",
            "11",     "--boundary", "periodic", "-o",  dir.File("t.png")};
        if (maxCluster) {
            args.push_back("--max-cluster");
        }
        const CliResult run = RunCli(args);
        ASSERT_EQ(run.status, 0) << run.err;

        SimulationState model;
        // The boundary is chosen before the lattice is made, since the comparison below needs
        // clusters joined across the seams.
        model.boundary = Boundary::Periodic;
        ReplaceLatticeSeeded(model, kX, kY, 0.55, kSeed);
        // Counts the cells that carry the label of the largest cluster, which is that cluster's
        // size.
        const auto largest = [](const SimulationState& state) {
            return std::count(state.lattice->begin(), state.lattice->end(), state.maxLabel);
        };
        // The open lattice of the same seed must have a smaller largest cluster. Otherwise the
        // --max-cluster picture could match even if the command ignored --boundary.
        ASSERT_GT(largest(model), largest(RandomState(kX, kY, 0.55, kSeed)));
        DisplayFlags flags;
        flags.maxCluster = maxCluster;
        std::vector<std::uint32_t> picture(std::size_t{kX} * kY);
        ComposeImage(model, flags, picture.data(), kX);
        const RgbImage image = ReadPng(dir.File("t.png"));
        ASSERT_EQ(image.width, kX);
        ASSERT_EQ(image.height, kY);
        int wrong = 0;
        for (std::uint32_t y = 0; y < kY; ++y) {
            for (std::uint32_t x = 0; x < kX; ++x) {
                wrong += image.Word(x, y) != picture[y * kX + x] ? 1 : 0;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

// --colours calm: the window's calm picture, the clusters by size and the largest in white, with
// the displacement and the path over them; under --max-cluster nothing of it shows. The program's
// colours, named, are the same bytes as none named.
TEST(Render, CalmColoursGiveTheWindowsCalmPicture) {
    // The same lattice twice, as text for the command and as numbers for the model below. Both
    // must be changed together.
    const LatticeArgs lattice{40, 30, "0.62", 6, "disp,path"};
    SimulationState model = RandomState(40, 30, 0.62, 6);
    ASSERT_TRUE(MaxClusterSpans(model));
    InitDisplacement(model);
    ASSERT_TRUE(FindNewPath(model));
    const std::vector<std::uint32_t> calm = CalmColours(model);
    struct Case {
        std::vector<std::string> options;
        bool maxCluster;
        bool calm;
    };
    // The cases share one directory and one file name, so each run replaces the picture of the run
    // before.
    TempDir dir;
    std::string programBytes;
    // The order matters: the case that names "program" stores its bytes, and the last case, with
    // no options, is compared with them. If it came first, it would be compared with an empty
    // string.
    for (const Case& c : {Case{{"--colours", "calm"}, false, true},
                          Case{{"--colours", "calm", "--max-cluster"}, true, true},
                          Case{{"--colours", "program"}, false, false}, Case{{}, false, false}}) {
        std::vector<std::string> args = lattice.Args();
        args.insert(args.begin(), "render");
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"-o", dir.File("c.png")});
        SCOPED_TRACE(::testing::PrintToString(args));
        const CliResult run = RunCli(args);
        ASSERT_EQ(run.status, 0) << run.err;
        std::vector<std::uint32_t> picture(model.lattice->Size());
        // Both layers can be switched on without a condition because the displacement and the path
        // were asserted to exist before the loop.
        const DisplayFlags flags{c.maxCluster, true, true};
        if (c.calm) {
            ComposeImageWith(model, flags, calm.data(), picture.data(), 40);
        } else {
            ComposeImage(model, flags, picture.data(), 40);
        }
        const RgbImage image = ReadPng(dir.File("c.png"));
        ASSERT_EQ(image.width, 40u);
        ASSERT_EQ(image.height, 30u);
        int wrong = 0;
        for (std::uint32_t y = 0; y < 30; ++y) {
            for (std::uint32_t x = 0; x < 40; ++x) {
                wrong += image.Word(x, y) != picture[y * 40 + x] ? 1 : 0;
            }
        }
        EXPECT_EQ(wrong, 0);
        if (c.options.empty()) {
            EXPECT_EQ(ReadFile(dir.File("c.png")), programBytes);
        } else if (!c.calm) {
            programBytes = ReadFile(dir.File("c.png"));
        }
    }
    // The two colourings do differ, and by more than the largest cluster.
    std::vector<std::uint32_t> own(model.lattice->Size());
    // Default flags leave out the layers, so the two pictures compared here differ by their
    // cluster colours alone.
    ComposeImage(model, {}, own.data(), 40);
    std::vector<std::uint32_t> calmPicture(model.lattice->Size());
    ComposeImageWith(model, {}, calm.data(), calmPicture.data(), 40);
    std::size_t differ = 0, largest = 0;
    for (std::size_t at = 0; at < own.size(); ++at) {
        differ += own[at] != calmPicture[at];
    }
    for (const std::int32_t v : *model.lattice) {
        largest += v == model.maxLabel;
    }
    // If only the largest cluster were coloured differently, differ could not exceed largest. The
    // margin of 50 cells therefore has to come from the other clusters.
    EXPECT_GT(differ, largest + 50);
}

// An existing file is replaced as a whole, through the rename of a finished file.
TEST(Render, ReplacesAnExistingFile) {
    TempDir dir;
    const std::string png = dir.File("old.png");
    // The old content is no PNG, so the successful read below can only come from the new picture.
    // It is also far longer than an 8 x 8 picture needs.
    WriteFile(png, std::string(100000, 'x'));
    const CliResult run =
        RunCli({"render", "--size", "8x8", "--p", "0.5", "--seed", "1", "-o", png});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadPng(png).width, 8u);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"old.png"});
}

// On a terminal standard error shows the picture's rows as they are written, ending with all of
// them; the file is the one a run without a terminal writes. --progress asks for the bar off a
// terminal.
TEST(Render, ProgressBarOfTheRows) {
#ifdef _WIN32
    GTEST_SKIP() << "a pseudo-terminal is POSIX's";
#else
    TempDir dir;
    // The list ends with "-o", so each run has to append its file name next, before any further
    // option.
    const std::vector<std::string> args = {"render", "--size",  "40x30", "--p",   "0.6",  "--seed",
                                           "2",      "--scale", "5",     "--ops", "path", "-o"};
    int terminal = -1, follower = -1;
    ASSERT_EQ(openpty(&terminal, &follower, nullptr, nullptr, nullptr), 0);
    std::vector<std::string> onTerminal = args;
    onTerminal.push_back(dir.File("terminal.png"));
    // The command's standard error goes to the follower side of the pseudo-terminal, and what it
    // writes there is read from the other side. Reading starts only after the run has ended, so
    // the bar's whole output must fit in the terminal's buffer.
    const CliResult shownRun = RunCli(onTerminal, "", 0, follower);
    // Must come before the reading loop: while this process still holds the follower open, read
    // would wait for more output instead of ending.
    close(follower);
    std::string shown;
    char buffer[4096];
    // Once the follower side is closed everywhere, read gives 0 or, on Linux, an error of -1. The
    // test for > 0 ends the loop in both cases.
    for (ssize_t n; (n = read(terminal, buffer, sizeof buffer)) > 0;) {
        shown.append(buffer, static_cast<std::size_t>(n));
    }
    close(terminal);
    ASSERT_EQ(shownRun.status, 0);
    // 30 rows of cells at scale 5 are 150 rows of pixels, so the bar counts rows of the picture,
    // not of the lattice.
    EXPECT_NE(shown.find("] 150/150 rows"), std::string::npos) << shown;
    EXPECT_EQ(shown.find('\n'), std::string::npos) << "the bar stays on one line";

    std::vector<std::string> offTerminal = args;
    offTerminal.push_back(dir.File("plain.png"));
    const CliResult plain = RunCli(offTerminal);
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.err, "") << "no bar when standard error is not a terminal";
    EXPECT_EQ(ReadFile(dir.File("plain.png")), ReadFile(dir.File("terminal.png")));

    // The list already ends with the file name, so this run writes plain.png again. The last
    // comparison thus checks a file made while the bar was shown off a terminal.
    offTerminal.push_back("--progress");
    const CliResult asked = RunCli(offTerminal);
    ASSERT_EQ(asked.status, 0) << asked.err;
    EXPECT_NE(asked.err.find("] 150/150 rows"), std::string::npos) << asked.err;
    EXPECT_EQ(ReadFile(dir.File("plain.png")), ReadFile(dir.File("terminal.png")));
#endif
}

}  // namespace
}  // namespace feldorin::test
