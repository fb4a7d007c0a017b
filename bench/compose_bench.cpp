// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <new>

#include "bench/bench_support.h"
#include "model/path/path.h"
#include "picture/compose_image.h"
#include "picture/compose_reduced.h"

namespace feldorin::bench {
namespace {

// The window's pictures are RGBX words whose fourth byte is opaque.
constexpr std::uint32_t kOpaque = 0xFF000000u;

// A spanning side × side lattice at P = 0.6 with a path and a displacement grid. The grid is the
// largest cluster with its left half displaced: the finished displacement of a lattice this size
// takes far longer than a picture, and only the mix of values matters to the composition.
SimulationState AllLayersState(std::uint32_t side) {
    SimulationState state;
    for (std::uint32_t seed = 1;; ++seed) {
        state = MakeState(side, side, 0.6, seed);
        if (FindNewPath(state)) {
            break;
        }
    }
    state.displacement = MakeMaxClusterGrid(state);
    for (std::uint32_t x = 0; x < side / 2; ++x) {
        for (std::int32_t& v : state.displacement->Row(static_cast<std::int32_t>(x))) {
            v *= 2;
        }
    }
    return state;
}

// A picture buffer as the window obtains one: rows of whole cache lines, uninitialised.
struct PictureBuffer {
    explicit PictureBuffer(std::size_t pixels)
        : words(static_cast<std::uint32_t*>(
              ::operator new[](pixels * sizeof(std::uint32_t), std::align_val_t{64}))) {}
    ~PictureBuffer() { ::operator delete[](words, std::align_val_t{64}); }
    PictureBuffer(const PictureBuffer&) = delete;
    PictureBuffer& operator=(const PictureBuffer&) = delete;
    std::uint32_t* words;
};

void ReportPerPixel(benchmark::State& s, double pixels) {
    s.counters["ns_per_pixel"] =
        benchmark::Counter(pixels * static_cast<double>(s.iterations()) * 1e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

constexpr DisplayFlags kAllLayers{true, true, true};
constexpr DisplayFlags kBaseOnly{false, false, false};

// What the first picture of a new lattice size costs: a new, untouched image buffer (its pages
// are mapped as the composition first writes them) and the composition into its rows.
void BM_ComposeIntoNewImage(benchmark::State& s) {
    const auto side = static_cast<std::uint32_t>(s.range(0));
    const DisplayFlags flags = s.range(1) ? kAllLayers : kBaseOnly;
    const SimulationState state = AllLayersState(side);
    const std::size_t pixels = std::size_t{side} * side;
    for (auto _ : s) {
        PictureBuffer image(pixels);
        ComposeImage(state, flags, image.words, side, kOpaque);
        benchmark::DoNotOptimize(image.words);
        benchmark::ClobberMemory();
    }
    ReportPerPixel(s, double(pixels));
}
BENCHMARK(BM_ComposeIntoNewImage)
    ->Args({4096, 1})
    ->Args({4096, 0})
    ->Args({1024, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// What "UpdateImage" costs when the lattice keeps its size: the window composes into the image
// it already holds, straight into its rows, so there is no copy besides the composition itself.
// Arguments: side, and 1 for every layer on (largest cluster, displacement, path), 0 for the base
// layer alone (the cluster colours).
void BM_ComposeIntoWindowImage(benchmark::State& s) {
    const auto side = static_cast<std::uint32_t>(s.range(0));
    const DisplayFlags flags = s.range(1) ? kAllLayers : kBaseOnly;
    const SimulationState state = AllLayersState(side);
    const std::size_t pixels = std::size_t{side} * side;
    PictureBuffer image(pixels);
    std::fill_n(image.words, pixels, 0u);
    for (auto _ : s) {
        ComposeImage(state, flags, image.words, side, kOpaque);
        benchmark::DoNotOptimize(image.words);
        benchmark::ClobberMemory();
    }
    ReportPerPixel(s, double(pixels));
}
BENCHMARK(BM_ComposeIntoWindowImage)
    ->Args({4096, 1})
    ->Args({4096, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// What the window pays for a zoomed-out picture: every layer on, one pixel for N × N cells, into
// the picture it keeps for that zoom. Arguments: side, N, threads. At 8192² and 1/8 the whole
// pass must stay within 50 ms, a repaint's budget: about 60 ms on one thread, 19 ms on four and
// 12 ms on eight, measured on a machine shared with other work (1/2 on eight: 50 ms).
void BM_ComposeReduced(benchmark::State& s) {
    const auto side = static_cast<std::uint32_t>(s.range(0));
    const auto n = static_cast<std::uint32_t>(s.range(1));
    const auto threads = static_cast<std::uint32_t>(s.range(2));
    const SimulationState state = AllLayersState(side);
    const std::uint32_t reduced = ReducedSide(side, n);
    const std::size_t pixels = std::size_t{reduced} * reduced;
    PictureBuffer image(pixels);
    std::fill_n(image.words, pixels, 0u);
    for (auto _ : s) {
        ComposeReduced(state, kAllLayers, n, image.words, reduced, kOpaque, threads);
        benchmark::DoNotOptimize(image.words);
        benchmark::ClobberMemory();
    }
    ReportPerPixel(s, double(std::size_t{side} * side));
}
BENCHMARK(BM_ComposeReduced)
    ->Args({8192, 8, 1})
    ->Args({8192, 8, 4})
    ->Args({8192, 8, 8})
    ->Args({8192, 2, 8})
    ->Args({8192, 64, 8})
    ->Args({4096, 16, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace feldorin::bench

BENCHMARK_MAIN();
