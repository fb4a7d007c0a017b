// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/src/web_curve.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "model/core/compat.h"
#include "model/core/philox.h"
#include "model/core/range_values.h"
#include "model/core/split_text.h"
#include "model/curve/curve_tracer.h"
#include "shell/rules/russian_plural.h"

namespace feldorin {

namespace {

// The tool's block of samples summed apart before it joins the total: the same count, so that
// every floating-point addition happens in the tool's order.
constexpr std::uint32_t kBlockSamples = 16;

// A largest cluster's squared size over up to 2^32 samples.
__extension__ typedef unsigned __int128 WideSum;

// What the thirteen columns take of the tool's sums at one threshold.
struct Sums {
    std::uint64_t spanning = 0;
    std::uint64_t anySpanning = 0;
    std::uint64_t largestCells = 0;
    WideSum largestSquares = 0;
    std::uint64_t clusters = 0;
    double sizeRatios = 0;
    std::uint64_t ratios = 0;

    void Add(const CurvePoint& point) {
        spanning += point.largestSpans;
        anySpanning += point.anySpans;
        largestCells += point.largestCells;
        largestSquares += static_cast<WideSum>(point.largestCells) * point.largestCells;
        clusters += point.clusters;
        if (point.otherCells != 0) {
            sizeRatios +=
                static_cast<double>(point.otherSquares) / static_cast<double>(point.otherCells);
            ++ratios;
        }
    }
    void Add(const Sums& block) {
        spanning += block.spanning;
        anySpanning += block.anySpanning;
        largestCells += block.largestCells;
        largestSquares += block.largestSquares;
        clusters += block.clusters;
        sizeRatios += block.sizeRatios;
        ratios += block.ratios;
    }
};

struct Interval {
    double low;
    double high;
};

// The tool's 95 % Wilson score interval, operation for operation.
Interval WilsonInterval(std::uint32_t successes, std::uint32_t trials) {
    constexpr double z = 1.959963984540054;
    const double n = trials;
    const double phat = successes / n;
    const double z2n = z * z / n;
    const double centre = (phat + z2n / 2) / (1 + z2n);
    const double half = z * std::sqrt(phat * (1 - phat) / n + z2n / (4 * n)) / (1 + z2n);
    return {successes == 0 ? 0.0 : std::max(0.0, centre - half),
            successes == trials ? 1.0 : std::min(1.0, centre + half)};
}

// A cell as the tool's CSV writes it: the shortest decimal that reads back as the same double.
void AppendDecimal(std::string& line, double v) {
    char text[64];
    const auto written = ToChars(text, text + sizeof text, v);
    line.append(text, written.ptr);
}

void AppendCells(std::string& line, std::initializer_list<double> values) {
    for (const double v : values) {
        line += ',';
        AppendDecimal(line, v);
    }
}

// One row's thirteen cells, each figure computed as the tool's Summarise computes it.
std::string RowLine(double p, std::uint64_t threshold, const Sums& s, std::uint32_t samples,
                    double cells) {
    const double n = samples;
    const Interval spanning = WilsonInterval(static_cast<std::uint32_t>(s.spanning), samples);
    const Interval any = WilsonInterval(static_cast<std::uint32_t>(s.anySpanning), samples);
    std::string line;
    AppendDecimal(line, p);
    line += ',' + std::to_string(threshold) + ',' + std::to_string(samples);
    AppendCells(line, {static_cast<std::uint32_t>(s.spanning) / n, spanning.low, spanning.high,
                       static_cast<std::uint32_t>(s.anySpanning) / n, any.low, any.high,
                       static_cast<double>(s.largestCells) / (n * cells),
                       static_cast<double>(s.largestSquares) / (n * cells * cells),
                       static_cast<double>(s.clusters) / (n * cells)});
    line += ',';
    if (s.ratios != 0) {
        AppendDecimal(line, s.sizeRatios / static_cast<double>(s.ratios));
    }
    return line;
}

constexpr PluralWords kSizesWords{"размер", "размера", "размеров"};
constexpr PluralWords kOfSizesWords{"размера", "размеров", "размеров"};

}  // namespace

std::vector<double> CurveProbabilityValues(std::string_view text) {
    const auto number = [](std::string_view t) {
        double v = 0;
        FromChars(t.data(), t.data() + t.size(), v);
        return v + 0.0;
    };
    std::vector<double> values;
    for (const std::string_view item : SplitText(text, ',')) {
        const std::vector<std::string_view> parts = SplitText(item, ':');
        values.push_back(number(parts[0]));
        if (parts.size() != 3) {
            continue;
        }
        // As the tool's ranges: a millionth of a step keeps TO in when FROM + n × STEP misses it.
        const double from = values.back();
        const double to = number(parts[1]);
        const double step = number(parts[2]);
        const auto last = static_cast<std::uint64_t>(std::floor((to - from) / step + 1e-6));
        for (std::uint64_t i = 1; i <= last; ++i) {
            values.push_back(std::min(RangeValue(from, step, i), to));
        }
    }
    return values;
}

std::string TraceCurveTable(std::uint32_t sizeX, std::uint32_t sizeY,
                            const std::vector<double>& probabilities, std::uint32_t samples,
                            std::uint32_t seed,
                            const std::function<void(std::uint32_t done)>& onSample) {
    std::vector<std::uint64_t> asked;
    asked.reserve(probabilities.size());
    for (const double p : probabilities) {
        asked.push_back(PhiloxThreshold(p));
    }
    std::vector<std::uint64_t> thresholds = asked;
    std::sort(thresholds.begin(), thresholds.end());
    thresholds.erase(std::unique(thresholds.begin(), thresholds.end()), thresholds.end());

    // The tool's rows are its tracer's columns: x first.
    CurveTracer tracer(sizeX, sizeY, Generator::Philox, Boundary::Open);
    std::vector<CurvePoint> points;
    std::vector<Sums> total(thresholds.size());
    for (std::uint32_t first = 0, end = 0; first < samples; first = end) {
        end = first + std::min(samples - first, kBlockSamples);
        std::vector<Sums> block(thresholds.size());
        for (std::uint32_t i = first; i < end; ++i) {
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

    const double cells = static_cast<double>(std::uint64_t{sizeX} * sizeY);
    std::string table =
        "p,threshold,samples,spanning,spanning_low,spanning_high,any_spanning,any_spanning_low,"
        "any_spanning_high,largest_fraction,largest_fraction_sq,clusters_per_cell,"
        "mean_cluster_size\n";
    for (std::size_t k = 0; k < asked.size(); ++k) {
        const auto at = std::lower_bound(thresholds.begin(), thresholds.end(), asked[k]);
        table += RowLine(probabilities[k], asked[k],
                         total[static_cast<std::size_t>(at - thresholds.begin())], samples, cells);
        table += '\n';
    }
    return table;
}

std::string CurveStatusRunning(std::size_t index, std::size_t count, std::uint32_t sizeX,
                               std::uint32_t sizeY) {
    return "Размер " + std::to_string(index + 1) + " из " + std::to_string(count) + ": " +
           std::to_string(sizeX) + " × " + std::to_string(sizeY) + "…";
}

std::string CurveStatusDone(std::size_t count) {
    return "Готово: " + CountOf(count, kSizesWords) + ".";
}

std::string CurveStatusCancelled(std::size_t done, std::size_t count) {
    return "Отменено после " + std::to_string(done) + " из " + std::to_string(count) + " " +
           std::string(PluralWord(count, kOfSizesWords)) + ".";
}

}  // namespace feldorin
