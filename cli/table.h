// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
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

// A wide sum as the 16 bytes of a record (cli/little_endian.h), low half first.
void AppendWide(std::string& bytes, WideSum v);
WideSum ReadWide(std::string_view bytes, std::size_t at);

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

// The writers below, for any table: `name(c)` gives the name of column c (of `columns`) and
// `cell(row, c)` its cell in a row, so that a table of fixed columns and one whose columns are
// known only when it is made are written alike.
template <class Row, class Name, class Cell>
std::string CsvOfTable(std::size_t columns, Name name, const std::vector<Row>& rows, Cell cell) {
    std::string text;
    const auto line = [&](auto text_of) {
        for (std::size_t c = 0; c < columns; ++c) {
            text += text_of(c);
            text += c + 1 == columns ? '\n' : ',';
        }
    };
    line([&](std::size_t c) { return std::string(name(c)); });
    for (const Row& row : rows) {
        line([&](std::size_t c) { return CsvText(cell(row, c)); });
    }
    return text;
}

// The table as a JSON array of objects with the columns' names as keys: the text
// nlohmann::json's dump(2) gives, written out here. A document built of json values is not safe
// when an allocation fails inside it (a value left half made is then destroyed), so only a
// scalar's text is taken from the library.
template <class Row, class Name, class Cell>
std::string JsonOfTable(std::size_t columns, Name name, const std::vector<Row>& rows, Cell cell) {
    if (rows.empty()) {
        return "[]\n";
    }
    std::string text = "[\n";
    for (const Row& row : rows) {
        text += "  {\n";
        for (std::size_t c = 0; c < columns; ++c) {
            text += "    \"";
            text += name(c);
            text += "\": ";
            text += JsonValue(cell(row, c)).dump();
            text += c + 1 == columns ? "\n" : ",\n";
        }
        text += &row == &rows.back() ? "  }\n" : "  },\n";
    }
    return text + "]\n";
}

// The table as CSV with a header line.
template <class Row>
std::string TableCsv(std::span<const TableColumn<Row>> columns, const std::vector<Row>& rows,
                     bool timing) {
    return CsvOfTable(
        columns.size(), [&](std::size_t c) { return columns[c].name; }, rows,
        [&](const Row& row, std::size_t c) { return columns[c].cell(row, timing); });
}

// The table as JSON (JsonOfTable).
template <class Row>
std::string TableJson(std::span<const TableColumn<Row>> columns, const std::vector<Row>& rows,
                      bool timing) {
    return JsonOfTable(
        columns.size(), [&](std::size_t c) { return columns[c].name; }, rows,
        [&](const Row& row, std::size_t c) { return columns[c].cell(row, timing); });
}

// A table whose columns are known only when it is made (those of a file it was made from):
// their names, and each row's cells in the same order.
struct NamedTable {
    std::vector<std::string> names;
    std::vector<std::vector<TableCell>> rows;
};

std::string TableCsv(const NamedTable& table);
std::string TableJson(const NamedTable& table);

}  // namespace feldorin::cli
