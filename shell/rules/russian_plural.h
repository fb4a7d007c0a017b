// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace feldorin {

// The form a Russian noun takes after a count: One after 1, 21, 101, ... (but not 11, 111);
// Few after 2-4, 22-24, ... (but not 12-14); Many after the rest (0, 5-20, 25-30, ...).
enum class PluralForm { One, Few, Many };
PluralForm RussianPluralForm(std::uint64_t n);

// The three forms of a noun after a count, e.g. {"размер", "размера", "размеров"}, or in the
// genitive after "из": {"размера", "размеров", "размеров"}.
struct PluralWords {
    std::string_view one;
    std::string_view few;
    std::string_view many;
};

// The word in the form that `n` asks for.
std::string_view PluralWord(std::uint64_t n, const PluralWords& words);
// `n`, a blank and the word: "1 размер", "3 размера", "11 размеров".
std::string CountOf(std::uint64_t n, const PluralWords& words);

}  // namespace feldorin
