// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/table.h"

#include "cli/little_endian.h"

#include <charconv>
#include <cmath>
#include <type_traits>

namespace feldorin::cli {

void AppendWide(std::string& bytes, WideSum v) {
    AppendLittleEndian(bytes, static_cast<std::uint64_t>(v));
    AppendLittleEndian(bytes, static_cast<std::uint64_t>(v >> 64));
}

WideSum ReadWide(std::string_view bytes, std::size_t at) {
    return static_cast<WideSum>(ReadLittleEndian(bytes, at + 8)) << 64 |
           ReadLittleEndian(bytes, at);
}

std::string CsvText(const TableCell& cell) {
    struct {
        std::string operator()(std::monostate) const { return {}; }
        std::string operator()(std::uint64_t count) const { return std::to_string(count); }
        std::string operator()(double v) const {
            char text[64];
            const auto result = std::to_chars(text, text + sizeof text, v);
            return std::string(text, result.ptr);
        }
    } text;
    return std::visit(text, cell);
}

nlohmann::ordered_json JsonValue(const TableCell& cell) {
    return std::visit(
        [](auto v) {
            if constexpr (std::is_same_v<decltype(v), std::monostate>) {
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

std::optional<double> IntegerStandardError(std::uint64_t n, WideSum sum, WideSum squares) {
    if (n < 2) {
        return std::nullopt;
    }
    const WideSum spread = n * squares - sum * sum;
    const double count = static_cast<double>(n);
    return std::sqrt(static_cast<double>(spread)) / (count * std::sqrt(count - 1));
}

void Moments::Add(const Moments& group) {
    if (group.count == 0) {
        return;
    }
    if (count == 0) {
        *this = group;
        return;
    }
    const double a = static_cast<double>(count), b = static_cast<double>(group.count);
    const double delta = group.mean - mean;
    count += group.count;
    mean += delta * (b / (a + b));
    m2 += group.m2 + delta * delta * (a * b / (a + b));
}

std::optional<double> Moments::StandardError() const {
    if (count < 2) {
        return std::nullopt;
    }
    const double n = static_cast<double>(count);
    return std::sqrt(m2 / (n - 1) / n);
}

}  // namespace feldorin::cli
