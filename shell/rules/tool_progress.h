// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace feldorin {

// The progress bar that `feldorin-cli ... --progress` draws on its standard error, each redraw
// "\r[###.....] DONE/TOTAL samples" (", p = P" may follow), the line cleared with "\r\033[2K" at
// the end. Standard error arrives in pieces that may cut a redraw anywhere.
struct ToolProgress {
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    bool operator==(const ToolProgress&) const = default;
};

// The last complete redraw in `text` (its DONE/TOTAL samples all there), or nothing; TOTAL is
// never 0 and DONE never above it.
std::optional<ToolProgress> LastToolProgress(std::string_view text);

// `text` with the redraws and the clearing taken out, blanks and line ends trimmed at both ends:
// what the tool said besides its bar.
std::string WithoutToolProgress(std::string_view text);

}  // namespace feldorin
