// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/window_warning.h"

#include <cstdio>
#include <new>

#include "cli/distributed.h"
#include "model/core/memory.h"
#include "model/core/window_overlap.h"

namespace feldorin::cli {

namespace {

std::string Counted(std::uint64_t count, const char* one, const char* many) {
    return std::to_string(count) + (count == 1 ? one : many);
}

}  // namespace

std::string WindowOverlapWarning(std::uint64_t seed, std::uint32_t samples, LatticeSize size) {
    const std::uint64_t cells = std::uint64_t{size.x} * size.y;
    WindowOverlap overlap;
    try {
        // A block the machine cannot back would be granted and the program killed once it is
        // touched, so it is measured first.
        if (!MemoryCanHold(std::uint64_t{samples} * sizeof(std::uint32_t))) {
            throw std::bad_alloc();
        }
        overlap = CountWindowOverlap(static_cast<std::uint32_t>(seed), samples, cells);
    } catch (const std::bad_alloc&) {
        // The count needs 4 bytes a sample; without them the warning is still certain when the
        // samples draw more states than the cycle holds.
        if (samples * cells <= std::uint64_t{1} << 32) {
            return {};
        }
        return "feldorin-cli: warning: the samples of this window-generator run share draws "
               "(too many to count); --generator philox has none\n";
    }
    if (overlap.pairs == 0) {
        return {};
    }
    return "feldorin-cli: warning: " +
           Counted(overlap.pairs, " pair of samples shares", " pairs of samples share") +
           " draws of the window generator (" +
           Counted(overlap.entered, " sample has another begin inside its draws",
                   " samples have another begin inside their draws") +
           "); --generator philox has none\n";
}

void WarnOfSharedDraws(Generator generator, std::uint64_t seed, std::uint32_t samples,
                       LatticeSize size) {
    if (generator != Generator::Window || !IsReportingProcess()) {
        return;
    }
    const std::string warning = WindowOverlapWarning(seed, samples, size);
    std::fputs(warning.c_str(), stderr);
}

}  // namespace feldorin::cli
