// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/core/work_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace feldorin {
namespace {

// Counts how often the shared pool calls each task index, with more threads than tasks as well as
// fewer.
TEST(WorkPool, RunsEveryTaskOnceWhateverTheThreadCount) {
    for (const std::uint32_t threads : {0u, 1u, 2u, 5u, 40u}) {
        for (const std::uint32_t count : {0u, 1u, 3u, 100u}) {
            std::vector<int> runs(count, 0);
            // Each index increments its own element, so distinct tasks need no lock; the counts
            // are read as soon as Run returns.
            WorkPool::Shared().Run(count, threads, [&](std::uint32_t k) { ++runs[k]; });
            EXPECT_TRUE(std::all_of(runs.begin(), runs.end(), [](int n) { return n == 1; }))
                << threads << " threads, " << count << " tasks";
        }
    }
}

}  // namespace
}  // namespace feldorin
