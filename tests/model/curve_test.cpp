// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/curve/curve_tracer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "model/curve/threshold_steps.h"
#include "model/labelling/fast_lattice.h"
#include "model/lattice/lattice.h"
#include "model/path/path.h"

namespace feldorin {

void PrintTo(const CurvePoint& p, std::ostream* out) {
    *out << "{threshold " << p.threshold << ", largest " << p.largestCells << ", largest spans "
         << p.largestSpans << ", any spans " << p.anySpans << ", any spans in y " << p.anySpansY
         << ", clusters " << p.clusters << ", Σs " << p.otherCells << ", Σs² " << p.otherSquares
         << "}";
}

namespace {

// The observables read straight off the model's own labelled lattice: cluster sizes by label,
// edges from the first and last rows, the largest as maxLabel names it and MaxClusterSpans.
CurvePoint Observed(SimulationState& state, std::uint64_t threshold) {
    const Matrix& lattice = *state.lattice;
    const std::size_t labels = state.colours->Size();
    std::vector<std::uint64_t> sizes(labels + 2, 0);
    for (const std::int32_t value : lattice) {
        ++sizes[static_cast<std::size_t>(value)];
    }
    std::vector<bool> left(labels + 2), right(labels + 2);
    for (const std::int32_t value : lattice.Row(0)) {
        left[static_cast<std::size_t>(value)] = true;
    }
    for (const std::int32_t value : lattice.Row(static_cast<std::int32_t>(lattice.rows) - 1)) {
        right[static_cast<std::size_t>(value)] = true;
    }
    std::vector<bool> top(labels + 2), bottom(labels + 2);
    for (std::int32_t x = 0; x < static_cast<std::int32_t>(lattice.rows); ++x) {
        top[static_cast<std::size_t>(lattice.Row(x).front())] = true;
        bottom[static_cast<std::size_t>(lattice.Row(x).back())] = true;
    }
    CurvePoint point;
    point.threshold = threshold;
    point.clusters = labels;
    const auto largest = static_cast<std::size_t>(state.maxLabel);
    for (std::size_t label = 2; label < labels + 2; ++label) {
        point.anySpans = point.anySpans || (left[label] && right[label]);
        point.anySpansY = point.anySpansY || (top[label] && bottom[label]);
        if (label == largest) {
            point.largestCells = sizes[label];
        } else {
            point.otherCells += sizes[label];
            point.otherSquares += sizes[label] * sizes[label];
        }
    }
    point.largestSpans = MaxClusterSpans(state);
    return point;
}

struct Shape {
    std::uint32_t rows;
    std::uint32_t cols;
};

std::string Name(const testing::TestParamInfo<Shape>& info) {
    return std::to_string(info.param.rows) + "x" + std::to_string(info.param.cols);
}

// Every value a threshold can take, 0 to 32768, each its own interval: the cells of one draw at a
// time, the finest order a trace can be asked for.
std::vector<std::uint64_t> EveryThreshold() {
    std::vector<std::uint64_t> thresholds(RandomSource::kMaxDraw + 2);
    for (std::uint32_t t = 0; t < thresholds.size(); ++t) {
        thresholds[t] = t;
    }
    return thresholds;
}

// Compares the point of each P's threshold, from a trace of those thresholds alone and from one of
// every threshold, with the lattice the model makes at that P.
void ExpectTraceMatchesLattices(Shape shape, std::uint32_t seed,
                                const std::vector<double>& probabilities) {
    std::vector<std::uint64_t> thresholds;
    for (const double p : probabilities) {
        thresholds.push_back(OccupationThreshold(p));
    }
    const std::vector<CurvePoint> listed = TraceCurve(shape.rows, shape.cols, seed, thresholds);
    const std::vector<CurvePoint> every =
        TraceCurve(shape.rows, shape.cols, seed, EveryThreshold());
    ASSERT_EQ(listed.size(), thresholds.size());
    SimulationState state;
    for (std::size_t i = 0; i < thresholds.size(); ++i) {
        ReplaceLatticeSeeded(state, shape.rows, shape.cols, probabilities[i], seed);
        const CurvePoint expected = Observed(state, thresholds[i]);
        ASSERT_EQ(listed[i], expected) << shape.rows << " x " << shape.cols << ", seed " << seed
                                       << ", P " << probabilities[i] << ", listed thresholds";
        ASSERT_EQ(every[thresholds[i]], expected)
            << shape.rows << " x " << shape.cols << ", seed " << seed << ", P " << probabilities[i]
            << ", every threshold";
    }
}

class Curve : public testing::TestWithParam<Shape> {};

// The ends (nothing, and every cell as at P above 1), the last value P = 1 gives, the threshold
// near the percolation point, and values between.
TEST_P(Curve, EveryObservableMatchesTheLatticeAtItsThreshold) {
    const std::vector<double> probabilities = {0.0,  0.05,   0.2, 0.45, 0.55, 0.5927,
                                               0.61, 0.6501, 0.8, 0.97, 1.0,  1.5};
    for (const std::uint32_t seed : {1u, 20261220u, 4000000007u}) {
        ExpectTraceMatchesLattices(GetParam(), seed, probabilities);
    }
}

// A list from above P 0.5 adds its cells without the lone cells' shortcut, lone ones included
// (many on the thin shapes).
TEST_P(Curve, AListFromAboveHalfMatchesTheLatticeAtItsThreshold) {
    const std::vector<double> probabilities = {0.55, 0.5927, 0.61, 0.6501, 0.8, 1.0, 1.5};
    for (const std::uint32_t seed : {2u, 20261221u}) {
        ExpectTraceMatchesLattices(GetParam(), seed, probabilities);
    }
}

// The counter-based generator's trace against its lattices, as the window's: a list across all of
// [0, 1] (most cells in the later intervals) and one of 101 P around the percolation point (the
// later cells picked out by the draws' bits), for seeds past 2^32 too.
TEST_P(Curve, TheCounterBasedGeneratorsMatchesItsLattices) {
    std::vector<double> around;
    for (int i = 0; i <= 100; ++i) {
        around.push_back(0.55 + 0.001 * i);
    }
    std::vector<double> across = {0.0, 0.05, 0.2, 0.45, 0.55, 0.5927, 0.61, 0.8, 0.97, 1.0};
    const Shape shape = GetParam();
    for (const std::uint64_t seed : {std::uint64_t{1}, (std::uint64_t{1} << 32) + 20261220}) {
        for (const std::uint32_t sample : {0u, 9u}) {
            for (const std::vector<double>* probabilities : {&across, &around}) {
                std::vector<std::uint64_t> thresholds;
                for (const double p : *probabilities) {
                    thresholds.push_back(PhiloxThreshold(p));
                }
                const std::vector<CurvePoint> points =
                    TraceCurve(shape.rows, shape.cols, PhiloxDraws{seed, sample}, thresholds);
                ASSERT_EQ(points.size(), thresholds.size());
                SimulationState state;
                for (std::size_t i = 0; i < thresholds.size(); ++i) {
                    const double p = (*probabilities)[i];
                    ReplaceLatticeSample(state, shape.rows, shape.cols, p, seed, sample);
                    ASSERT_EQ(points[i], Observed(state, thresholds[i]))
                        << shape.rows << " x " << shape.cols << ", seed " << seed << ", sample "
                        << sample << ", P " << p;
                }
            }
        }
    }
}

// Every threshold of a stretch around the percolation point, so that each interval holds a
// handful of cells and a point follows each few unions.
// A labelling per threshold: for the small shapes.
class CurveStepByStep : public Curve {};

TEST_P(CurveStepByStep, EachOfManyThresholdsMatchesTheLattice) {
    const Shape shape = GetParam();
    std::vector<double> probabilities;
    for (std::uint32_t t = 18500; t < 20500; t += 3) {
        probabilities.push_back(FirstProbabilityOf(t));
    }
    ExpectTraceMatchesLattices(shape, 77, probabilities);
}

INSTANTIATE_TEST_SUITE_P(Shapes, Curve,
                         testing::Values(Shape{1, 1}, Shape{1, 64}, Shape{64, 1}, Shape{2, 50},
                                         Shape{50, 2}, Shape{3, 3}, Shape{7, 40}, Shape{24, 24},
                                         Shape{61, 333}, Shape{333, 61}, Shape{128, 128}),
                         Name);
INSTANTIATE_TEST_SUITE_P(SmallShapes, CurveStepByStep,
                         testing::Values(Shape{1, 64}, Shape{64, 1}, Shape{2, 50}, Shape{7, 40},
                                         Shape{24, 24}),
                         Name);

// The counter-based generator's samples: each P's point is the lattice of that sample at P,
// for lists that straddle P 0.5, thresholds closer than the interval table's 2^16 steps, and the
// ends (P 0 and 1, the last occupying every cell).
TEST_P(Curve, PhiloxSamplesMatchTheirLatticesAtEveryP) {
    const double close = std::ldexp(2545625427.0, -32);
    // In ascending order of their thresholds, as a trace requires: `close` lies just below 0.5927.
    const std::vector<double> probabilities = {
        0.0,  0.2, 0.45, close, std::nextafter(close, 1.0) + 0x1p-32, 0.5927, close + 0x1p-20,
        0.61, 0.8, 1.0};
    const Shape shape = GetParam();
    for (const std::uint64_t seed : {std::uint64_t{3}, std::uint64_t{0x1234567890ABCDEF}}) {
        const PhiloxDraws sample{seed, 5};
        std::vector<std::uint64_t> thresholds;
        for (const double p : probabilities) {
            thresholds.push_back(PhiloxThreshold(p));
        }
        const std::vector<CurvePoint> points =
            TraceCurve(shape.rows, shape.cols, sample, thresholds);
        ASSERT_EQ(points.size(), thresholds.size());
        SimulationState state;
        for (std::size_t i = 0; i < thresholds.size(); ++i) {
            ReplaceLatticeSample(state, shape.rows, shape.cols, probabilities[i], seed, 5);
            ASSERT_EQ(points[i], Observed(state, thresholds[i]))
                << shape.rows << " x " << shape.cols << ", seed " << seed << ", P "
                << probabilities[i];
        }
    }
}

// Sparse lattices, where the only clusters are often single cells: none of them is the largest,
// whether a lone cell comes first or ties with another.
TEST(Curve, ALoneCellIsNeverTheLargest) {
    for (const Shape shape : {Shape{1, 60}, Shape{60, 1}, Shape{9, 9}}) {
        for (std::uint32_t seed = 70; seed < 90; ++seed) {
            ExpectTraceMatchesLattices(shape, seed, {0.02, 0.05, 0.1, 0.2});
        }
    }
}

TEST(Curve, ATracerKeepsNothingFromItsLastTrace) {
    CurveTracer tracer(40, 30);
    std::vector<CurvePoint> points;
    tracer.Trace(5, EveryThreshold(), points);
    const std::vector<std::uint64_t> few = {0, 12000, 19422, 32768};
    tracer.Trace(6, few, points);
    EXPECT_EQ(points, TraceCurve(40, 30, 6, few));
}

TEST(Curve, NoThresholdsGiveNoPoints) {
    EXPECT_TRUE(TraceCurve(5, 5, 1, {}).empty());
}

// ---- The thresholds P gives ----

class FirstProbability : public testing::TestWithParam<std::uint32_t> {};

TEST_P(FirstProbability, GivesItsThresholdAndThePreviousDoubleLess) {
    const std::uint32_t t = GetParam();
    const double p = FirstProbabilityOf(t);
    EXPECT_EQ(OccupationThreshold(p), t) << "P " << p;
    if (t > 0) {
        EXPECT_LT(OccupationThreshold(std::nextafter(p, -1.0)), t) << "P " << p;
    }
}

INSTANTIATE_TEST_SUITE_P(Thresholds, FirstProbability,
                         testing::Values(0u, 1u, 2u, 16384u, 19422u, 32766u, 32767u, 32768u));

TEST(ThresholdSteps, EachValueFromZeroToThatOfOneAtItsSmallestP) {
    const std::vector<ThresholdStep> steps = ThresholdSteps();
    ASSERT_EQ(steps.size(), std::size_t{OccupationThreshold(1.0)} + 1);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const ThresholdStep& step = steps[i];
        ASSERT_EQ(step.threshold, i);
        ASSERT_GE(step.p, 0.0);
        ASSERT_LE(step.p, 1.0);
        ASSERT_EQ(OccupationThreshold(step.p), step.threshold) << "P " << step.p;
        if (i > 0) {
            ASSERT_LT(OccupationThreshold(std::nextafter(step.p, -1.0)), step.threshold)
                << "P " << step.p;
        }
    }
    EXPECT_EQ(steps.front().p, 0.0);
}

}  // namespace
}  // namespace feldorin
