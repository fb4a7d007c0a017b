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

#include "model/core/table_text.h"
#include "model/stats/moments.h"

namespace feldorin::cli {

// A wide sum as the 16 bytes of a record (cli/little_endian.h), low half first.
void AppendWide(std::string& bytes, WideSum v);
WideSum ReadWide(std::string_view bytes, std::size_t at);

// The JSON of a cell; its CSV text is CsvText's (model/core/table_text.h).
nlohmann::ordered_json JsonValue(const TableCell& cell);

// The table as a JSON array of objects with the columns' names as keys, taken as CsvOfTable
// (model/core/table_text.h) takes it: the text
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

// Beside the writer of fixed columns, which this one would hide.
using feldorin::TableCsv;
std::string TableCsv(const NamedTable& table);
std::string TableJson(const NamedTable& table);

}  // namespace feldorin::cli
