// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/table.h"

#include "cli/little_endian.h"

#include <charconv>
#include <cmath>
#include <type_traits>

namespace feldorin::cli {

// Packs wide sums into record bytes and back, gives cells their JSON form, and writes a NamedTable
// through the generic table writers, which fetch names and cells by calling NameOf's lambda and
// CellOf.
void AppendWide(std::string& bytes, WideSum v) {
    AppendLittleEndian(bytes, static_cast<std::uint64_t>(v));
    AppendLittleEndian(bytes, static_cast<std::uint64_t>(v >> 64));
}

WideSum ReadWide(std::string_view bytes, std::size_t at) {
    // The high half is widened before the shift, since shifting a 64-bit value by 64 is undefined.
    return static_cast<WideSum>(ReadLittleEndian(bytes, at + 8)) << 64 |
           ReadLittleEndian(bytes, at);
}

nlohmann::ordered_json JsonValue(const TableCell& cell) {
    return std::visit(
        [](auto v) {
            if constexpr (std::is_same_v<decltype(v), std::monostate>) {
                // An empty cell is written as null.
                return nlohmann::ordered_json();
            } else {
                return nlohmann::ordered_json(v);
            }
        },
        cell);
}

namespace {

// The parts of a NamedTable the writers take.
auto NameOf(const NamedTable& table) {
    return [&table](std::size_t c) -> const std::string& { return table.names[c]; };
}

// The index is unchecked: the column count comes from `names`, so each row needs at least that
// many cells.
TableCell CellOf(const std::vector<TableCell>& row, std::size_t c) {
    return row[c];
}

}  // namespace

std::string TableCsv(const NamedTable& table) {
    return CsvOfTable(table.names.size(), NameOf(table), table.rows, CellOf);
}

std::string TableJson(const NamedTable& table) {
    return JsonOfTable(table.names.size(), NameOf(table), table.rows, CellOf);
}

}  // namespace feldorin::cli
