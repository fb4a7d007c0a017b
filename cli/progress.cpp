// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/progress.h"

#include <cstdio>

namespace feldorin::cli {

// Draws a progress bar over its previous one on standard error, starting with a carriage return
// and ending without a newline, so that the destructor can still erase it; both do nothing unless
// shown_ is set.
void Progress::Show(std::uint64_t done, double p) const {
    if (!shown_) {
        return;
    }
    constexpr int kWidth = 40;
    // Rounded down: 250 of 1000 fills 10 of the 40 places.
    const int filled =
        static_cast<int>(static_cast<double>(done) / static_cast<double>(total_) * kWidth);
    char bar[kWidth + 1];
    for (int i = 0; i < kWidth; ++i) {
        bar[i] = i < filled ? '#' : '.';
    }
    bar[kWidth] = '\0';
    const auto d = static_cast<unsigned long long>(done);
    const auto t = static_cast<unsigned long long>(total_);
    if (p < 0) {
        std::fprintf(stderr, "\r[%s] %llu/%llu %s", bar, d, t, unit_);
    } else {
        std::fprintf(stderr, "\r[%s] %llu/%llu %s, p = %g", bar, d, t, unit_, p);
    }
    std::fflush(stderr);
}

Progress::~Progress() {
    if (shown_) {
        std::fputs("\r\033[2K", stderr);  // leave the terminal line clean
        std::fflush(stderr);
    }
}

}  // namespace feldorin::cli
