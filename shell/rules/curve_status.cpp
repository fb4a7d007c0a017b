// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/rules/curve_status.h"

#include "shell/rules/russian_plural.h"

namespace feldorin {

namespace {

// Builds the Russian status texts of a curve run from plain numbers, fitting the noun to the
// count. The forms here follow a bare number: 1 размер, 3 размера, 5 размеров.
constexpr PluralWords kSizesWords{"размер", "размера", "размеров"};
// The genitive after "из": 1 takes "размера", while 3 and 5 both take "размеров".
constexpr PluralWords kOfSizesWords{"размера", "размеров", "размеров"};

}  // namespace

std::string CurveStatusRunning(std::size_t index, std::size_t count, std::uint32_t sizeX,
                               std::uint32_t sizeY) {
    return "Размер " + std::to_string(index + 1) + " из " + std::to_string(count) + ": " +
           std::to_string(sizeX) + " × " + std::to_string(sizeY) + "…";
}

std::string CurveStatusDone(std::size_t count) {
    return "Готово: " + CountOf(count, kSizesWords) + ".";
}

std::string CurveStatusCancelled(std::size_t done, std::size_t count) {
    // The noun agrees with `count`, not with `done`.
    return "Отменено после " + std::to_string(done) + " из " + std::to_string(count) + " " +
           std::string(PluralWord(count, kOfSizesWords)) + ".";
}

}  // namespace feldorin
