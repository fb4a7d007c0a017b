// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/src/web_curve.h"

#include <algorithm>

#include "model/core/philox.h"
#include "model/curve/curve_table.h"
#include "model/curve/curve_tracer.h"

namespace feldorin {

// Builds the CSV table of one lattice size. The probabilities become integer thresholds, each
// sample is traced once against the distinct ones, and the sums gathered per threshold are turned
// back into a row for each probability given, in the order given.
std::string TraceCurveTable(std::uint32_t sizeX, std::uint32_t sizeY,
                            const std::vector<double>& probabilities, std::uint32_t samples,
                            std::uint32_t seed,
                            const std::function<void(std::uint32_t done)>& onSample) {
    std::vector<std::uint64_t> asked;
    asked.reserve(probabilities.size());
    for (const double p : probabilities) {
        asked.push_back(PhiloxThreshold(p));
    }
    const std::vector<std::uint64_t> thresholds = DistinctThresholds(asked);

    // The tool's rows are its tracer's columns: x first.
    CurveTracer tracer(sizeX, sizeY, Generator::Philox, Boundary::Open);
    std::vector<CurvePoint> points;
    std::vector<CurveSums> total(thresholds.size());
    for (std::uint32_t first = 0, end = 0; first < samples; first = end) {
        // Taking the minimum with what is left keeps `end` within `samples`, so the sum cannot
        // wrap even for counts near 2^32, and the last block may be shorter.
        end = first + std::min(samples - first, kCurveBlockSamples);
        std::vector<CurveSums> block(thresholds.size());
        for (std::uint32_t i = first; i < end; ++i) {
            // The draws depend only on the seed and the sample's index, not on the block it falls
            // in.
            tracer.Trace(PhiloxDraws{seed, i}, thresholds, points);
            for (std::size_t t = 0; t < points.size(); ++t) {
                block[t].Add(points[t]);
            }
            if (onSample) {
                onSample(i + 1);
            }
        }
        for (std::size_t t = 0; t < total.size(); ++t) {
            total[t].Add(block[t]);
        }
    }

    // Widened before multiplying: 70000 x 70000 is 4.9e9, past 32 bits.
    const double cells = static_cast<double>(std::uint64_t{sizeX} * sizeY);
    std::vector<CurveRow> rows;
    rows.reserve(asked.size());
    for (std::size_t k = 0; k < asked.size(); ++k) {
        // Looked up by threshold, so probabilities that share one, such as 0.5 given twice, each
        // get a row from the same sums.
        rows.push_back(SummariseCurve(probabilities[k], asked[k],
                                      total[ThresholdIndex(thresholds, asked[k])], samples, cells));
    }
    return TableCsv(CurveColumns().first(kCurvePlotColumns), rows, false);
}

}  // namespace feldorin
