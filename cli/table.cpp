// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/table.h"

#include <charconv>
#include <type_traits>

namespace feldorin::cli {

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

}  // namespace feldorin::cli
