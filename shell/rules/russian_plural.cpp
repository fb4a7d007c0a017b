// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/rules/russian_plural.h"

namespace feldorin {

// Chooses the form of a Russian noun that agrees with a count, from the count's last two digits.
// PluralWord maps the form to one of the caller's words, and CountOf puts the number before it.
PluralForm RussianPluralForm(std::uint64_t n) {
    // The teens take the many form whatever their last digit: "11 размеров", "12 размеров".
    const std::uint64_t lastTwo = n % 100;
    // Must come before the last-digit tests: 112 ends in 2 but takes the many form through its 12.
    if (lastTwo >= 11 && lastTwo <= 14) {
        return PluralForm::Many;
    }
    const std::uint64_t last = n % 10;
    if (last == 1) {
        return PluralForm::One;
    }
    if (last >= 2 && last <= 4) {
        return PluralForm::Few;
    }
    return PluralForm::Many;
}

std::string_view PluralWord(std::uint64_t n, const PluralWords& words) {
    switch (RussianPluralForm(n)) {
        case PluralForm::One:
            return words.one;
        case PluralForm::Few:
            return words.few;
        case PluralForm::Many:
            break;
    }
    return words.many;
}

std::string CountOf(std::uint64_t n, const PluralWords& words) {
    return std::to_string(n) + ' ' + std::string(PluralWord(n, words));
}

}  // namespace feldorin
