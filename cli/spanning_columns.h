// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "cli/sweep.h"
#include "cli/table.h"
#include "model/core/boundary.h"

namespace feldorin::cli {

// The columns of the spanning fractions beyond x, each with its 95 % Wilson interval and its
// standard error, after the columns a Row already has. On the open lattice crossing_y,
// crossing_either and crossing_both; on the torus, as Newman and Ziff name the wrapping
// probabilities R^(h), R^(v), R^(e), R^(b) and R^(1), wrapping_x, wrapping_y, wrapping_either,
// wrapping_both and wrapping_x_only. A Row gives `samples` and `spanningCounts` (absent where
// the counts are not known, as for work an older feldorin-cli recorded, which leaves the cells
// empty).
namespace spanning_columns {

enum Kind { kX, kY, kEither, kBoth, kXOnly };
enum Part { kValue, kLow, kHigh, kSe };

inline std::uint64_t CountOf(const SpanningCounts& c, Kind kind) {
    switch (kind) {
        case kX:
            return c.x;
        case kY:
            return c.y;
        case kEither:
            return c.x + c.y - c.both;
        case kBoth:
            return c.both;
        case kXOnly:
            return c.x - c.both;
    }
    return 0;
}

template <class Row, Kind kKind, Part kPart>
TableCell Cell(const Row& row, bool) {
    if (!row.spanningCounts) {
        return {};
    }
    const std::uint64_t count = CountOf(*row.spanningCounts, kKind);
    const std::uint32_t n = row.samples;
    switch (kPart) {
        case kValue:
            return TableCell(static_cast<std::uint32_t>(count) / static_cast<double>(n));
        case kLow:
            return TableCell(WilsonInterval(static_cast<std::uint32_t>(count), n).low);
        case kHigh:
            return TableCell(WilsonInterval(static_cast<std::uint32_t>(count), n).high);
        case kSe:
            return OptionalCell(IntegerStandardError(n, count, count));
    }
    return {};
}

template <class Row, Kind kKind>
void Append(std::vector<TableColumn<Row>>& columns, const char* const (&names)[4]) {
    columns.push_back({names[0], &Cell<Row, kKind, kValue>});
    columns.push_back({names[1], &Cell<Row, kKind, kLow>});
    columns.push_back({names[2], &Cell<Row, kKind, kHigh>});
    columns.push_back({names[3], &Cell<Row, kKind, kSe>});
}

}  // namespace spanning_columns

template <class Row>
void AppendSpanningColumns(std::vector<TableColumn<Row>>& columns, Boundary boundary) {
    using namespace spanning_columns;
    if (boundary == Boundary::Open) {
        Append<Row, kY>(columns,
                        {"crossing_y", "crossing_y_low", "crossing_y_high", "crossing_y_se"});
        Append<Row, kEither>(columns, {"crossing_either", "crossing_either_low",
                                       "crossing_either_high", "crossing_either_se"});
        Append<Row, kBoth>(columns, {"crossing_both", "crossing_both_low", "crossing_both_high",
                                     "crossing_both_se"});
        return;
    }
    Append<Row, kX>(columns, {"wrapping_x", "wrapping_x_low", "wrapping_x_high", "wrapping_x_se"});
    Append<Row, kY>(columns, {"wrapping_y", "wrapping_y_low", "wrapping_y_high", "wrapping_y_se"});
    Append<Row, kEither>(columns, {"wrapping_either", "wrapping_either_low", "wrapping_either_high",
                                   "wrapping_either_se"});
    Append<Row, kBoth>(
        columns, {"wrapping_both", "wrapping_both_low", "wrapping_both_high", "wrapping_both_se"});
    Append<Row, kXOnly>(columns, {"wrapping_x_only", "wrapping_x_only_low", "wrapping_x_only_high",
                                  "wrapping_x_only_se"});
}

}  // namespace feldorin::cli
