// SPDX-License-Identifier: GPL-3.0-or-later
// The curve dialog's status lines, the window's and the web page's: the Russian counts after
// "Готово:" and "из", whose forms change at 1, 2-4, 11-14 and 21.
#include "shell/rules/curve_status.h"

#include <gtest/gtest.h>

using namespace feldorin;

namespace {

TEST(CurveStatus, SaysTheCountsInRussian) {
    EXPECT_EQ(CurveStatusRunning(1, 3, 64, 32), "Размер 2 из 3: 64 × 32…");
    const struct {
        std::size_t n;
        const char* done;
        const char* cancelled;
    } kCases[] = {
        {1, "Готово: 1 размер.", "Отменено после 0 из 1 размера."},
        {3, "Готово: 3 размера.", "Отменено после 0 из 3 размеров."},
        {5, "Готово: 5 размеров.", "Отменено после 0 из 5 размеров."},
        {11, "Готово: 11 размеров.", "Отменено после 0 из 11 размеров."},
        {21, "Готово: 21 размер.", "Отменено после 0 из 21 размера."},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(CurveStatusDone(c.n), c.done);
        EXPECT_EQ(CurveStatusCancelled(0, c.n), c.cancelled);
    }
}

}  // namespace
