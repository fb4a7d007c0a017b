// SPDX-License-Identifier: GPL-3.0-or-later
// dump against the model run in this process with the same size, P, seed and ops.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/displacement/displacement.h"
#include "model/lattice/lattice.h"
#include "model/path/path.h"
#include "tests/cli/run_cli.h"
#include "tests/model/lattice_text.h"

namespace feldorin::test {
namespace {

// The base holds the arguments and comes first in aggregate initialisation, so an entry nests its
// braces: in {{9, 7, "0.6", 2, "path,disp,path"}, true} the inner list fills LatticeArgs and the
// last value is the flag.
struct DumpCase : LatticeArgs {
    bool spans;  // does the largest cluster of this sample span? Keeps both kinds in the table
};

// googletest picks this overload by argument type. The cast to the base is what selects the
// LatticeArgs overload: passing c itself would match this function again and recurse without end.
void PrintTo(const DumpCase& c, std::ostream* os) {
    PrintTo(static_cast<const LatticeArgs&>(c), os);
}

// Splits at commas and keeps order and repeats, so "path,disp,path" gives three entries. An empty
// list gives no ops, while a trailing comma would give an empty last one.
std::vector<std::string> OpsOf(const std::string& list) {
    std::vector<std::string> ops;
    std::size_t start = 0;
    // Without the empty() test an empty list would yield one empty op. The last piece ends at
    // list.size(), which sets start one past that and stops the loop: for "path,disp" (9
    // characters) start goes 0, 5, 10.
    while (!list.empty() && start <= list.size()) {
        // find returns npos when no comma is left; min turns that into the end of the list, so the
        // last op is cut like the others.
        const std::size_t comma = std::min(list.find(',', start), list.size());
        ops.push_back(list.substr(start, comma - start));
        start = comma + 1;
    }
    return ops;
}

// Flattens the matrix in its own iteration order, so comparing with the dump's array checks where
// each value stands as well as the values themselves.
OrderedJson Values(const Matrix& m) {
    return std::vector<std::int32_t>(m.begin(), m.end());
}

class DumpMatchesModel : public ::testing::TestWithParam<DumpCase> {};

// The model acts as the reference: it is built from the same arguments, its fresh lattice is
// compared first, and then the listed ops are replayed on that one state, in order, beside the
// dump's entries. Reordering or skipping a replayed op would leave the model in a different state
// from the program's for the ops after it.
TEST_P(DumpMatchesModel, EveryFieldAndEveryOp) {
    const DumpCase& c = GetParam();
    std::vector<std::string> args = c.Args();
    args.insert(args.begin(), "dump");
    const CliResult run = RunCli(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    ASSERT_EQ(run.out.back(), '\n');
    // The first newline has to be the last character, which rules out a second line as well as
    // trailing text.
    EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << "one line of JSON";
    const OrderedJson dump = OrderedJson::parse(run.out);

    // The keys are gathered in the order they were written, so this fixes their order too, and
    // shows that no generator, sample or boundary is named when none was asked for.
    std::vector<std::string> keys;
    for (const auto& item : dump.items()) {
        keys.push_back(item.key());
    }
    EXPECT_EQ(keys,
              (std::vector<std::string>{"x", "y", "p", "seed", "maxLabel", "clusters",
                                        "clusterCells", "labels", "colours", "messages", "ops"}));

    SimulationState model = RandomState(c.x, c.y, std::stod(c.p), c.seed);
    int messages = 0;
    // Installed before any op runs, so that each report is counted. The count is held by reference
    // and compared with the dump's once all ops are replayed.
    model.messageHandler = [&messages](std::string_view text, ReportKind) {
        EXPECT_EQ(text, kPathNotFound);
        ++messages;
    };
    EXPECT_EQ(dump["x"], c.x);
    EXPECT_EQ(dump["y"], c.y);
    EXPECT_EQ(dump["p"].get<double>(), std::stod(c.p));
    EXPECT_EQ(dump["seed"], c.seed);
    EXPECT_EQ(dump["maxLabel"], model.maxLabel);
    EXPECT_EQ(dump["clusters"], model.colours->Size());
    EXPECT_EQ(dump["clusterCells"], model.clusterCells);
    EXPECT_EQ(dump["labels"], Values(*model.lattice)) << GridText(*model.lattice);
    EXPECT_EQ(dump["colours"], OrderedJson(std::vector<std::uint32_t>(model.colours->begin(),
                                                                      model.colours->end())));

    const std::vector<std::string> ops = OpsOf(c.ops);
    // Fatal on a mismatch, because the loop below indexes the dump's ops by the positions of the
    // requested ones.
    ASSERT_EQ(dump["ops"].size(), ops.size());
    for (std::size_t k = 0; k < ops.size(); ++k) {
        SCOPED_TRACE("op " + std::to_string(k) + " " + ops[k]);
        const OrderedJson& op = dump["ops"][k];
        EXPECT_EQ(op["op"], ops[k]);
        if (ops[k] == "path") {
            const bool spans = FindNewPath(model);
            ASSERT_EQ(spans, c.spans);
            EXPECT_EQ(op["spans"], spans);
            // Stays null unless the cluster spans, so a missing path must be dumped as null and
            // not as an empty array.
            OrderedJson cells = nullptr;
            if (spans) {
                cells = OrderedJson::array();
                for (const Cell& cell : *model.path) {
                    // The braces make a two-element array, so a path is a list of [x, y] pairs in
                    // the order the model walks it.
                    cells.push_back({cell.x, cell.y});
                }
            }
            EXPECT_EQ(op["path"], cells);
        } else {
            // Any op other than "path" is replayed as a displacement. The spanning test comes
            // first and InitDisplacement runs only if it holds; the test itself has to report the
            // missing path, since the total below expects a message from each op, disp included.
            const bool spans = MaxClusterSpans(model);
            ASSERT_EQ(spans, c.spans);
            EXPECT_EQ(op["spans"], spans);
            if (spans) {
                InitDisplacement(model);
                EXPECT_EQ(op["grid"], Values(*model.displacement));
            } else {
                EXPECT_TRUE(op["grid"].is_null());
            }
        }
    }
    EXPECT_EQ(dump["messages"], messages);
    // Each op on a lattice that does not span reports once: "path,disp,path" gives 3 there, and 0
    // where the cluster spans.
    EXPECT_EQ(messages, c.spans ? 0 : static_cast<int>(ops.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Samples, DumpMatchesModel,
    ::testing::Values(
        // Several ops on one lattice: each draws its inlet where the previous one left the
        // generator.
        DumpCase{{9, 7, "0.6", 2, "path,disp,path"}, true},
        DumpCase{{24, 16, "0.62", 99, "disp,path,path,disp"}, true},
        // Wider than tall and taller than wide, so that x and y cannot be swapped unseen.
        DumpCase{{31, 5, "0.75", 12, "path"}, true}, DumpCase{{5, 23, "0.7", 3, "disp"}, true},
        // No spanning cluster: every op reports "Путь не найден" and yields null.
        DumpCase{{9, 7, "0.6", 1, "path,disp,path"}, false},
        DumpCase{{12, 12, "0", 4, "path,disp"}, false},
        // The narrowest lattices: one cell across, and two.
        DumpCase{{1, 9, "0.8", 5, "path,disp"}, true},
        DumpCase{{2, 6, "0.7", 3, "disp,path,disp"}, true},
        DumpCase{{2, 6, "0.7", 5, "path,disp"}, false},
        // No ops at all, and a full lattice.
        DumpCase{{6, 5, "1", 8, ""}, true}));

// P as the parameters dialog reads it: no negative zero, and a value too small for a double is 0.
TEST(Dump, ProbabilityAsTheDialogReadsIt) {
    // Two spellings of negative zero, one with an exponent, and a value below the smallest
    // positive double (about 4.9e-324), which underflows.
    for (const char* p : {"-0", "1e-400", "-0.0e5"}) {
        SCOPED_TRACE(p);
        const CliResult run = RunCli({"dump", "--size", "3x2", "--p", p, "--seed", "1"});
        ASSERT_EQ(run.status, 0) << run.err;
        // Looks at the text because -0.0 == 0.0 holds for doubles, so a parsed value would not
        // show the sign. The comma closes the number, so 0.01 could not match.
        EXPECT_NE(run.out.find("\"p\":0.0,"), std::string::npos) << run.out;
    }
}

TEST(Dump, SameArgumentsSameBytes) {
    const std::vector<std::string> args = {"dump",   "--size", "17x11", "--p",      "0.59",
                                           "--seed", "4242",   "--ops", "path,disp"};
    const CliResult first = RunCli(args);
    const CliResult second = RunCli(args);
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, second.out);
}

// With philox, or with a sample given, the dump names its generator and sample after the seed,
// and is that sample of the model's: lattice, colours and every op's inlet from its own streams.
TEST(Dump, TheSampleOfAGenerator) {
    // Seeds are kept as text to be passed on unchanged, and cover the 64-bit range:
    // 18446744073709551615 is 2^64 - 1, and 4294967296 is 2^32, whose low 32 bits are all zero, so
    // a seed cut to 32 bits would act as 0. The sample 4294967295 is the largest its type holds.
    const struct {
        const char* generator;
        std::string seed;
        std::uint32_t sample;
    } cases[] = {
        {"philox", "0", 0},
        {"philox", "18446744073709551615", 4294967295u},
        {"philox", "4294967296", 3},
        {"window", "4294967290", 9},  // seeded with 4294967290 + 9, modulo 2^32
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.generator) + " " + c.seed + " " + std::to_string(c.sample));
        const CliResult run =
            RunCli({"dump", "--size", "23x17", "--p", "0.63", "--seed", c.seed, "--generator",
                    c.generator, "--sample", std::to_string(c.sample), "--ops", "path,disp,path"});
        ASSERT_EQ(run.status, 0) << run.err;
        const OrderedJson dump = OrderedJson::parse(run.out);
        std::vector<std::string> keys;
        for (const auto& item : dump.items()) {
            keys.push_back(item.key());
        }
        EXPECT_EQ(keys, (std::vector<std::string>{"x", "y", "p", "seed", "generator", "sample",
                                                  "maxLabel", "clusters", "clusterCells", "labels",
                                                  "colours", "messages", "ops"}));
        EXPECT_EQ(dump["seed"], std::stoull(c.seed));
        EXPECT_EQ(dump["generator"], c.generator);
        EXPECT_EQ(dump["sample"], c.sample);

        SimulationState model;
        if (std::string(c.generator) == "philox") {
            ReplaceLatticeSample(model, 23, 17, 0.63, std::stoull(c.seed), c.sample);
        } else {
            // The sum is taken in 64 bits and then cut to 32: 4294967290 + 9 = 4294967299, which
            // becomes 3. Philox above takes seed and sample separately, with no such folding.
            ReplaceLatticeSeeded(model, 23, 17, 0.63,
                                 static_cast<std::uint32_t>(std::stoull(c.seed) + c.sample));
        }
        EXPECT_EQ(dump["labels"], Values(*model.lattice));
        EXPECT_EQ(dump["colours"], OrderedJson(std::vector<std::uint32_t>(model.colours->begin(),
                                                                          model.colours->end())));
        // Positions 0 and 2 are the path ops. The disp between them is replayed at the end of the
        // first turn, so the model goes through path, disp, path as the program did.
        for (std::size_t k : {0u, 2u}) {
            if (!FindNewPath(model)) {
                EXPECT_TRUE(dump["ops"][k]["path"].is_null());
                continue;
            }
            OrderedJson cells = OrderedJson::array();
            for (const Cell& cell : *model.path) {
                cells.push_back({cell.x, cell.y});
            }
            EXPECT_EQ(dump["ops"][k]["path"], cells) << "op " << k;
            if (k == 0) {
                InitDisplacement(model);
                EXPECT_EQ(dump["ops"][1]["grid"], Values(*model.displacement));
            }
        }
    }
}

// The torus: the dump says so after the seed (and sample), its labels are the flood fill's of the
// cells the open dump of the same sample occupies, and its colours the model's. Thin tori, where a
// cluster meets itself across one seam, included.
TEST(Dump, PeriodicBoundary) {
    // Besides the thin shapes, 1x1 has a cell that is its own neighbour across both seams, and in
    // 2x2 two adjacent cells meet both directly and across a seam.
    const struct {
        std::uint32_t x, y;
        const char* p;
        const char* generator;
        std::uint32_t sample;
    } cases[] = {
        {23, 17, "0.6", "window", 0}, {30, 20, "0.5927", "philox", 4}, {1, 19, "0.8", "window", 0},
        {19, 1, "0.8", "philox", 0},  {2, 15, "0.7", "window", 3},     {15, 2, "0.7", "window", 0},
        {1, 1, "1", "philox", 0},     {2, 2, "0.6", "window", 0},
    };
    for (const auto& c : cases) {
        const std::string size = std::to_string(c.x) + "x" + std::to_string(c.y);
        SCOPED_TRACE(size + " " + c.p + " " + c.generator + " " + std::to_string(c.sample));
        const std::vector<std::string> args = {"dump",
                                               "--size",
                                               size,
                                               "--p",
                                               c.p,
                                               "--seed",
                                               "7",
                                               "--generator",
                                               c.generator,
                                               "--sample",
                                               std::to_string(c.sample)};
        // A copy, because the plain arguments are run again below for the open lattice.
        std::vector<std::string> torusArgs = args;
        torusArgs.insert(torusArgs.end(), {"--boundary", "periodic"});
        const CliResult torus = RunCli(torusArgs);
        ASSERT_EQ(torus.status, 0) << torus.err;
        const OrderedJson dump = OrderedJson::parse(torus.out);
        std::vector<std::string> keys;
        for (const auto& item : dump.items()) {
            keys.push_back(item.key());
        }
        std::vector<std::string> expectedKeys = {"x",        "y",        "p",        "seed",
                                                 "boundary", "maxLabel", "clusters", "clusterCells",
                                                 "labels",   "colours",  "messages", "ops"};
        // Both keys appear for philox or for a sample other than 0; window with sample 0 leaves
        // them out even though the options were given. Position 4 is just after "seed", which puts
        // them ahead of "boundary".
        if (std::string(c.generator) == "philox" || c.sample != 0) {
            expectedKeys.insert(expectedKeys.begin() + 4, {"generator", "sample"});
        }
        EXPECT_EQ(keys, expectedKeys);
        EXPECT_EQ(dump["boundary"], "periodic");

        // The boundary changes how cells are joined, not which are occupied, so the open run
        // supplies the occupancy. The expected labels then come from a flood fill over those cells
        // and do not rest on the model's own periodic labelling.
        const CliResult open = RunCli(args);
        ASSERT_EQ(open.status, 0) << open.err;
        Matrix occupied(c.x, c.y);
        const auto openLabels = OrderedJson::parse(open.out)["labels"].get<std::vector<int>>();
        std::copy(openLabels.begin(), openLabels.end(), occupied.begin());
        const TorusClusters expected = FloodFillTorus(occupied);
        EXPECT_EQ(dump["labels"], OrderedJson(expected.labels)) << GridText(occupied);
        EXPECT_EQ(dump["clusters"], expected.count);
        EXPECT_EQ(dump["maxLabel"], expected.maxLabel);
        // With no clusters there is no last one whose size could be compared.
        if (expected.count > 0) {
            EXPECT_EQ(dump["clusterCells"], expected.lastCells);
        }
        EXPECT_EQ(dump["messages"], 0);
        EXPECT_EQ(dump["ops"], OrderedJson::array());

        SimulationState model;
        // Has to be set before the lattice is made, since the colours compared below come straight
        // from that call.
        model.boundary = Boundary::Periodic;
        if (std::string(c.generator) == "philox") {
            ReplaceLatticeSample(model, c.x, c.y, std::stod(c.p), 7, c.sample);
        } else {
            ReplaceLatticeSeeded(model, c.x, c.y, std::stod(c.p), 7 + c.sample);
        }
        // The flood fill yields no colours, so these are checked against the model built with the
        // same seed and sample.
        EXPECT_EQ(dump["colours"], OrderedJson(std::vector<std::uint32_t>(model.colours->begin(),
                                                                          model.colours->end())));
    }
}

// --boundary open is the default, byte for byte.
TEST(Dump, OpenBoundaryIsTheDefault) {
    const std::vector<std::string> args = {"dump",   "--size", "13x9",  "--p",      "0.6",
                                           "--seed", "3",      "--ops", "path,disp"};
    std::vector<std::string> open = args;
    open.insert(open.end(), {"--boundary", "open"});
    const CliResult plain = RunCli(args);
    const CliResult named = RunCli(open);
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(named.out, plain.out);
    // Together with the equality above, this shows that an explicit "open" is not named in the
    // dump either.
    EXPECT_EQ(plain.out.find("boundary"), std::string::npos);
}

}  // namespace
}  // namespace feldorin::test
