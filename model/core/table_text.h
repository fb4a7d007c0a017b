// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace feldorin {

// A cell of an output table: a count, a decimal, or nothing (empty in CSV, null in JSON).
using TableCell = std::variant<std::monostate, std::uint64_t, double>;

// A decimal, or an empty cell for none.
inline TableCell OptionalCell(const std::optional<double>& v) {
    return v ? TableCell(*v) : TableCell();
}

// One column of a table, the same in both formats: its name (the CSV header, the JSON key) and
// the cell it gives a row. `timing` says whether wall-clock figures are to be shown.
template <class Row>
struct TableColumn {
    const char* name;
    TableCell (*cell)(const Row& row, bool timing);
};

// A decimal in the shortest text that reads back as the same double; a count in decimal.
std::string CsvText(const TableCell& cell);

// The CSV writer of any table, the command-line tool's and the web page's: `name(c)` gives the
// name of column c (of `columns`) and `cell(row, c)` its cell in a row, so that a table of fixed
// columns and one whose columns are known only when it is made are written alike.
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

// The table as CSV with a header line.
template <class Row>
std::string TableCsv(std::span<const TableColumn<Row>> columns, const std::vector<Row>& rows,
                     bool timing) {
    return CsvOfTable(
        columns.size(), [&](std::size_t c) { return columns[c].name; }, rows,
        [&](const Row& row, std::size_t c) { return columns[c].cell(row, timing); });
}

}  // namespace feldorin
