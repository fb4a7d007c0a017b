// SPDX-License-Identifier: GPL-3.0-or-later
// What the default generator's batches measure, against values known exactly or measured apart:
// fixed seeds, and bounds of three standard errors, so that a generator whose samples overlap or
// whose draws depend on the lattice's size fails them (the window generator does both).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/cli/run_cli.h"

namespace feldorin::test {
namespace {

struct Proportion {
    double value;
    double se;  // of a proportion over n independent samples
};

Proportion AnySpanning(const std::string& size, const std::string& p, std::uint32_t samples,
                       const std::string& seed) {
    const CliResult run = RunCli({"curve", "--size", size, "--p", p, "--samples",
                                  std::to_string(samples), "--seed", seed, "--threads", "2"});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<CsvRow> rows = ParseCsv(run.out, run.out.substr(0, run.out.find('\n')));
    EXPECT_EQ(rows.size(), 1u);
    const double value = std::stod(rows.at(0).at("any_spanning"));
    return {value, std::sqrt(value * (1 - value) / samples)};
}

// One cell at P 0.5 spans exactly when it is occupied: a fair coin per sample.
TEST(Statistics, OneCellSpansHalfTheTime) {
    for (const char* seed : {"0", "1", "4294967296"}) {
        const Proportion r = AnySpanning("1x1", "0.5", 2000, seed);
        EXPECT_NEAR(r.value, 0.5, 3 * std::sqrt(0.25 / 2000)) << "seed " << seed;
    }
}

// Near the threshold the crossing probability of a square barely moves from 512 to 513: a
// generator whose draws along a line repeat at lags of 2^9 moved it by about 0.09 here.
TEST(Statistics, NeighbouringSizesAgreeNearTheThreshold) {
    const Proportion a = AnySpanning("512x512", "0.5927", 2000, "1");
    const Proportion b = AnySpanning("513x513", "0.5927", 2000, "1");
    EXPECT_NEAR(a.value, b.value, 3 * std::hypot(a.se, b.se));
}

}  // namespace
}  // namespace feldorin::test
