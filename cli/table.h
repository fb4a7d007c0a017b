// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace feldorin::cli {

// A cell of an output table: a count, a decimal, or nothing (empty in CSV, null in JSON).
using TableCell = std::variant<std::monostate, std::uint64_t, double>;

// A decimal, or an empty cell for none.
inline TableCell OptionalCell(const std::optional<double>& v) {
    return v ? TableCell(*v) : TableCell();
}

// Sums of whole figures, and of their squares, exact whatever the order of addition.
__extension__ typedef unsigned __int128 WideSum;

// The standard error of the mean of n whole figures, the sample standard deviation (n − 1 in
// its denominator) over √n, from their sum and the sum of their squares: n·Σx² − (Σx)² is
// Σ over pairs of (x_i − x_j)², exact and never negative, so no cancellation can make it
// negative or lose its digits. It is worked out modulo 2^128, which gives it exactly whenever it
// is below 2^128, even where n·Σx² is not. Absent below two figures.
std::optional<double> IntegerStandardError(std::uint64_t n, WideSum sum, WideSum squares);

// The count, mean and Σ(x − mean)² of some decimals: Welford's update for one figure, and Chan,
// Golub and LeVeque's for joining two groups, which never subtracts two large sums of squares.
// Joined in a fixed order, so the bits depend only on the figures and that order.
struct Moments {
    std::uint64_t count = 0;
    double mean = 0;
    double m2 = 0;

    // Inline: a curve adds a figure at every threshold of every sample.
    void Add(double x) {
        ++count;
        const double delta = x - mean;
        mean += delta / static_cast<double>(count);
        m2 += delta * (x - mean);
    }
    void Add(const Moments& group);
    // As IntegerStandardError's; absent below two figures.
    std::optional<double> StandardError() const;
};

// One column of a table, the same in both formats: its name (the CSV header, the JSON key) and
// the cell it gives a row. `timing` says whether wall-clock figures are to be shown.
template <class Row>
struct TableColumn {
    const char* name;
    TableCell (*cell)(const Row& row, bool timing);
};

// A decimal in the shortest text that reads back as the same double; a count in decimal.
std::string CsvText(const TableCell& cell);
nlohmann::ordered_json JsonValue(const TableCell& cell);

// The table as CSV with a header line.
template <class Row>
std::string TableCsv(std::span<const TableColumn<Row>> columns, const std::vector<Row>& rows,
                     bool timing) {
    std::string text;
    const auto line = [&](auto text_of) {
        for (std::size_t c = 0; c < columns.size(); ++c) {
            text += text_of(columns[c]);
            text += c + 1 == columns.size() ? '\n' : ',';
        }
    };
    line([](const TableColumn<Row>& column) { return std::string(column.name); });
    for (const Row& row : rows) {
        line([&](const TableColumn<Row>& column) { return CsvText(column.cell(row, timing)); });
    }
    return text;
}

// The table as a JSON array of objects with the columns' names as keys: the text
// nlohmann::json's dump(2) gives, written out here. A document built of json values is not safe
// when an allocation fails inside it (a value left half made is then destroyed), so only a
// scalar's text is taken from the library.
template <class Row>
std::string TableJson(std::span<const TableColumn<Row>> columns, const std::vector<Row>& rows,
                      bool timing) {
    if (rows.empty()) {
        return "[]\n";
    }
    std::string text = "[\n";
    for (const Row& row : rows) {
        text += "  {\n";
        for (std::size_t c = 0; c < columns.size(); ++c) {
            text += "    \"";
            text += columns[c].name;
            text += "\": ";
            text += JsonValue(columns[c].cell(row, timing)).dump();
            text += c + 1 == columns.size() ? "\n" : ",\n";
        }
        text += &row == &rows.back() ? "  }\n" : "  },\n";
    }
    return text + "]\n";
}

}  // namespace feldorin::cli
