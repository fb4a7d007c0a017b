// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/rules/lattice_params.h"

#include <utility>

#include <locale.h>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <system_error>

#include "model/core/compat.h"

namespace feldorin {

namespace {

// Turns the texts typed in the parameters dialog into checked numbers, and numbers into text for
// its fields. ParseReal and ParseUnsigned first trim blanks and match the whole text against a
// strict grammar, so the conversion that follows has no say in what is accepted. CheckParams
// drives the checks: the probability through CheckProbability, then X and Y through CheckSize,
// stopping at the first failure and returning its field and message.
bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Narrows the view without copying, so the result lasts no longer than the caller's characters. A
// text of blanks alone comes back empty.
std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Returns the index of the first character that is not a digit, or the text's size. Getting `at`
// back unchanged means there was no digit, which the callers test for.
std::size_t SkipDigits(std::string_view text, std::size_t at) {
    while (at < text.size() && IsDigit(text[at])) {
        ++at;
    }
    return at;
}

// [sign] (digits [. digits] | . digits) [(e|E) [sign] digits], nothing else.
bool IsDecimalReal(std::string_view text) {
    std::size_t at = 0;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        ++at;
    }
    const std::size_t intStart = at;
    at = SkipDigits(text, at);
    // One digit on either side of the full stop is enough: "5." and ".5" pass, "." and "+" do not.
    bool digits = at > intStart;
    if (at < text.size() && text[at] == '.') {
        const std::size_t fracStart = ++at;
        at = SkipDigits(text, at);
        digits = digits || at > fracStart;
    }
    if (!digits) {
        return false;
    }
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
            ++at;
        }
        const std::size_t expStart = at;
        at = SkipDigits(text, at);
        // An exponent mark must be followed by a digit, so "1e" and "1e+" are refused rather than
        // read as 1.
        if (at == expStart) {
            return false;
        }
    }
    // Leftover characters refuse the text: in "0,5" the scan stops at index 1 of 3.
    return at == text.size();
}

// strtod under the "C" locale: the grammar is checked above, so this only converts, rounding to
// nearest and giving ±HUGE_VAL or 0 outside a double's range.
double ConvertC(const std::string& text) {
#ifdef _WIN32
    static const _locale_t cLocale = _create_locale(LC_ALL, "C");
    return _strtod_l(text.c_str(), nullptr, cLocale);
#else
    // Made on the first call and kept for later ones. Plain strtod would follow the program's
    // current locale, where the decimal separator may be a comma.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t{});
    return strtod_l(text.c_str(), nullptr, cLocale);
#endif
}

std::string Format15(double value) {
    char buffer[64];
    const auto result = ToChars(buffer, buffer + sizeof buffer, value, 15);
    return std::string(buffer, result.ptr);
}

}  // namespace

std::string FormatProbability(double p) {
    return Format15(p);
}

std::string FormatSize(std::uint32_t n) {
    return std::to_string(n);
}

std::optional<double> ParseReal(std::string_view text) {
    text = TrimBlanks(text);
    if (!IsDecimalReal(text)) {
        return std::nullopt;
    }
    // The copy supplies the terminating null that strtod needs and a string_view does not promise.
    return ConvertC(std::string(text));
}

UnsignedText ParseUnsigned(std::string_view text) {
    text = TrimBlanks(text);
    // Emptiness needs its own test, since SkipDigits gives 0 for an empty text, which equals its
    // size.
    if (text.empty() || SkipDigits(text, 0) != text.size()) {
        return {};
    }
    std::uint64_t value = 0;
    for (const char c : text) {
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after each digit, so the value before a multiplication is at most 4294967295 and
        // the next one at most 42949672959, well within 64 bits. However long the text, it cannot
        // wrap round.
        if (value > std::numeric_limits<std::uint32_t>::max()) {
            return {true, true, std::numeric_limits<std::uint32_t>::max()};
        }
    }
    return {true, false, static_cast<std::uint32_t>(value)};
}

std::string ProbabilityRangeMessage() {
    return "Введите число от " + Format15(kMinProbability) + " до " + Format15(kMaxProbability) +
           ".";
}

std::string SizeRangeMessage(std::uint32_t low, std::uint32_t high) {
    return "Введите целое число от " + FormatSize(low) + " до " + FormatSize(high) + ".";
}

namespace {

bool CheckSize(std::string_view text, std::uint32_t low, std::uint32_t high, ParamsField field,
               std::uint32_t& value, ParamsCheck& check) {
    const UnsignedText parsed = ParseUnsigned(text);
    // Set before the outcome is known, so `failed` means something only while `accepted` is false.
    check.failed = field;
    if (!parsed.valid) {
        check.message = kNotAnUnsignedMessage;
        return false;
    }
    // tooLarge has to be tested as well: ParseUnsigned reports 4294967296 as 4294967295, which is
    // within Y's limits.
    if (parsed.tooLarge || parsed.value < low || parsed.value > high) {
        check.message = SizeRangeMessage(low, high);
        return false;
    }
    value = parsed.value;
    return true;
}

}  // namespace

ProbabilityCheck CheckProbability(std::string_view text) {
    ProbabilityCheck check;
    const std::optional<double> p = ParseReal(text);
    if (!p) {
        check.message = kNotANumberMessage;
        return check;
    }
    // Infinity, as read from "1e999", is a number to ParseReal and is refused here with the range
    // message.
    if (!(*p >= kMinProbability && *p <= kMaxProbability)) {
        check.message = ProbabilityRangeMessage();
        return check;
    }
    check.accepted = true;
    check.value = *p;
    return check;
}

ParamsCheck CheckParams(const ParamsTexts& texts) {
    ParamsCheck check;
    check.failed = ParamsField::Probability;
    ProbabilityCheck p = CheckProbability(texts.probability);
    if (!p.accepted) {
        check.message = std::move(p.message);
        return check;
    }
    check.values.probability = p.value;
    // The || stops at the first failure, so Y's check cannot overwrite the field and message that
    // X's has stored.
    if (!CheckSize(texts.sizeX, kMinSizeX, kMaxSizeX, ParamsField::SizeX, check.values.sizeX,
                   check) ||
        !CheckSize(texts.sizeY, kMinSizeY, kMaxSizeY, ParamsField::SizeY, check.values.sizeY,
                   check)) {
        return check;
    }
    check.message.clear();
    check.accepted = true;
    return check;
}

}  // namespace feldorin
