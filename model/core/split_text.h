// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace feldorin {

// The pieces of `text` between its separators, empty ones included: "a,,b" gives "a", "" and "b",
// and "" gives one empty piece. The views point into `text`. The tool's arguments, the curve
// dialog's fields and the web page's address all read their lists so.
inline std::vector<std::string_view> SplitText(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) {
            return parts;
        }
        text.remove_prefix(at + 1);
    }
}

}  // namespace feldorin
