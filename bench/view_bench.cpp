// SPDX-License-Identifier: GPL-3.0-or-later
// The window's repaint of a 1280 × 1024 client area over an 8192 × 8192 lattice at zoom factors 1,
// 8 and 64: what one paint costs per window pixel, whatever the lattice's size; and zoomed out, the
// repaint at 1/8 and a zoom step that composes the reduced picture anew.
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <limits>

#include "bench/bench_support.h"
#include "shell/lattice_frame.h"

namespace feldorin::bench {
namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 1024;

// The window with its parameters dialog answered at once.
class BenchFrame : public CLatticeFrame {
  public:
    using CLatticeFrame::CLatticeFrame;
    LatticeParams m_params;

  protected:
    bool RunLatticeParamsDlg(LatticeParams& params) override {
        params = m_params;
        return true;
    }
};

BenchFrame& Frame() {
    static SimulationState state = [] {
        SimulationState s;
        s.clock = [] { return 20261220u; };
        return s;
    }();
    static BenchFrame* frame = [] {
        auto* f = new BenchFrame(state);
        f->SetWorkThreadCells(std::numeric_limits<std::uint64_t>::max());
        f->resize(kWidth, kHeight);
        f->m_params = {8192, 8192, 0.6};
        f->OnLatticeParams();
        f->OnPath();
        f->OnDisplacement();
        return f;
    }();
    return *frame;
}

void ZoomTo(BenchFrame& frame, std::uint32_t factor) {
    QKeyEvent reset(QEvent::KeyPress, Qt::Key_0, Qt::ControlModifier);
    QApplication::sendEvent(&frame, &reset);
    while (frame.View().Factor() < factor) {
        QKeyEvent in(QEvent::KeyPress, Qt::Key_Equal, Qt::ControlModifier);
        QApplication::sendEvent(&frame, &in);
    }
}

void BM_Repaint(benchmark::State& s) {
    BenchFrame& frame = Frame();
    ZoomTo(frame, static_cast<std::uint32_t>(s.range(0)));
    // The format of the window's backing store.
    QImage target(kWidth, kHeight, QImage::Format_RGB32);
    for (auto _ : s) {
        frame.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
    s.counters["ns_per_pixel"] =
        benchmark::Counter(double(kWidth) * kHeight * static_cast<double>(s.iterations()) * 1e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Repaint)->Arg(1)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

void PressZoom(BenchFrame& frame, Qt::Key key) {
    QKeyEvent event(QEvent::KeyPress, key, Qt::ControlModifier);
    QApplication::sendEvent(&frame, &event);
}

void ZoomOutTo(BenchFrame& frame, std::uint32_t reduction) {
    PressZoom(frame, Qt::Key_0);
    while (frame.View().Reduction() < reduction) {
        PressZoom(frame, Qt::Key_Minus);
    }
}

// The repaint at 1/N: the reduced picture is kept for its zoom, so a paint only copies it.
void BM_RepaintZoomedOut(benchmark::State& s) {
    BenchFrame& frame = Frame();
    ZoomOutTo(frame, static_cast<std::uint32_t>(s.range(0)));
    QImage target(kWidth, kHeight, QImage::Format_RGB32);
    for (auto _ : s) {
        frame.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_RepaintZoomedOut)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// A step between 1/6 and 1/8 of the 8192² lattice with every layer shown: the reduced picture
// composed afresh (on every thread the pool has) and painted. Each step must stay within 50 ms.
void BM_ZoomOutStep(benchmark::State& s) {
    BenchFrame& frame = Frame();
    ZoomOutTo(frame, 6);
    QImage target(kWidth, kHeight, QImage::Format_RGB32);
    bool out = true;
    for (auto _ : s) {
        PressZoom(frame, out ? Qt::Key_Minus : Qt::Key_Equal);
        out = !out;
        frame.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_ZoomOutStep)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace feldorin::bench

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
