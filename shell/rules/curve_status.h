// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace feldorin {

// The curve dialog's status line, in UTF-8, the window's and the web page's: during a run, at
// its end, after a cancel and after a failure: "Размер 2 из 3: 64 × 64…", "Готово: 3 размера.",
// "Отменено после 1 из 3 размеров.", "Остановлено.". `index` counts from 0, `done` from 0 to
// `count`.
std::string CurveStatusRunning(std::size_t index, std::size_t count, std::uint32_t sizeX,
                               std::uint32_t sizeY);
std::string CurveStatusDone(std::size_t count);
std::string CurveStatusCancelled(std::size_t done, std::size_t count);
inline constexpr std::string_view kCurveStatusStopped = "Остановлено.";

}  // namespace feldorin
