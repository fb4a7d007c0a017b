// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace feldorin::cli {

// A cell of an output table: a count, a decimal, or nothing (empty in CSV, null in JSON).
using TableCell = std::variant<std::monostate, std::uint64_t, double>;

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

// The table as a JSON array of objects with the columns' names as keys, indented by two.
template <class Row>
std::string TableJson(std::span<const TableColumn<Row>> columns, const std::vector<Row>& rows,
                      bool timing) {
    nlohmann::ordered_json table = nlohmann::ordered_json::array();
    for (const Row& row : rows) {
        nlohmann::ordered_json object;
        for (const TableColumn<Row>& column : columns) {
            object[column.name] = JsonValue(column.cell(row, timing));
        }
        table.push_back(std::move(object));
    }
    return table.dump(2) + "\n";
}

}  // namespace feldorin::cli
