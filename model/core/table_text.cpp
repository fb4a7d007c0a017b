// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/core/table_text.h"

#include "model/core/compat.h"

namespace feldorin {

// Turns one table cell into its CSV text by visiting the variant with one overload per
// alternative: nothing gives an empty field, a count its digits, a double what ToChars writes.
std::string CsvText(const TableCell& cell) {
    struct {
        std::string operator()(std::monostate) const { return {}; }
        std::string operator()(std::uint64_t count) const { return std::to_string(count); }
        std::string operator()(double v) const {
            char text[64];
            const auto result = ToChars(text, text + sizeof text, v);
            return std::string(text, result.ptr);
        }
    } text;
    return std::visit(text, cell);
}

}  // namespace feldorin
