// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/table.h"

namespace feldorin::cli {

// A table of means by the count of occupied cells, as `curve --by-count` writes it: column `n`
// (whole numbers written as such, ascending, distinct; the last row's n is the lattice's N
// cells) and any others, whose names mean nothing here.
struct CountTable {
    std::vector<std::string> names;  // the columns other than n, in the file's order
    std::vector<std::uint64_t> ns;   // n of each row
    // columns[c][i]: column c of row i, absent where the cell is empty (null in JSON).
    std::vector<std::vector<std::optional<double>>> columns;
    // The whole number column c holds on every row, where it holds one and the same (samples,
    // say, or an error that is 0 throughout): written so, not convolved, and without a
    // derivative. Whole by value, however written (0, 0.0, 1e2), so that CSV and JSON agree.
    std::vector<std::optional<std::uint64_t>> constants;

    std::uint64_t Cells() const { return ns.back(); }
};

// Reads a table as CSV with a header line or as a JSON array of objects (the one that starts
// with '[', after white space), as TableCsv and TableJson write them: an empty cell or null is an
// absent one. `source` names it in messages. Throws UsageError, naming the line (CSV) or the row
// (JSON), when a line has another number of cells than the header or a row other keys than the
// first, a cell is not a number, n is missing, not whole, not ascending or more than a lattice's
// cells, a column is named twice, is named `p` or has a name the writers would have to quote,
// or the table has no rows.
CountTable ParseCountTable(std::string_view text, const std::string& source);

// The file at `path`, "-" for standard input. Throws UsageError when it cannot be read.
CountTable ReadCountTable(const std::string& path);

// One row for each P: `p`, then every column of the table, each the binomial convolution
// Σₙ w_n Q_n (BinomialWeights, normalised over the rows the table has: WeightsOfRows), a
// constant whole column as itself. With `derivative`, then `<name>_dp` for every convolved
// column, its derivative in P. A cell is empty where a row whose weight (for _dp, derivative
// weight) is at least kBinomialCut of the largest has the cell empty; rows of less weight with
// an empty cell are left out of the sum.
// A convolved standard error (a `_se` column) is an upper bound of the standard error of the
// convolved mean, not that error: the rows are means over the same samples, so their errors
// are correlated, and by Cauchy–Schwarz the error of Σ w_n Q_n is at most Σ w_n se_n, which is
// reached when they are fully correlated.
// Throws UsageError for a P at which no row of the table lies where the weights are not
// negligible (a table of every STEP-th n with STEP well beyond √(N·P(1 − P))).
NamedTable Convolve(const CountTable& table, std::span<const double> probabilities,
                    bool derivative);

}  // namespace feldorin::cli
