// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/core/compat.h"

#include <locale.h>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

namespace feldorin::compat {

namespace {

// printf and strtod read the decimal point from the thread's locale: hold "C" while they run.
#ifdef _WIN32
// Windows has no uselocale: the thread's locale is made its own for the scope, and set to "C".
class CLocaleScope {
  public:
    CLocaleScope()
        : mode_(_configthreadlocale(_ENABLE_PER_THREAD_LOCALE)),
          previous_(setlocale(LC_ALL, nullptr)) {
        setlocale(LC_ALL, "C");
    }
    ~CLocaleScope() {
        setlocale(LC_ALL, previous_.c_str());
        _configthreadlocale(mode_);
    }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

  private:
    int mode_;
    std::string previous_;
};
#else
class CLocaleScope {
  public:
    CLocaleScope() : previous_(uselocale(CLocale())) {}
    ~CLocaleScope() { uselocale(previous_); }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

  private:
    static locale_t CLocale() {
        static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t{});
        return c;
    }
    locale_t previous_;
};
#endif

std::to_chars_result Put(char* first, char* last, std::string_view text) {
    if (static_cast<std::size_t>(last - first) < text.size()) {
        return {last, std::errc::value_too_large};
    }
    std::memcpy(first, text.data(), text.size());
    return {first + text.size(), std::errc()};
}

// A finite nonzero |value| as digits × 10^(exponent − digits + 1): the significand's digits with
// no trailing zero and the exponent of the first.
struct Decimal {
    std::uint64_t digits = 0;
    int count = 0;
    int exponent = 0;
};

double ReadBack(const Decimal& d) {
    const std::string text =
        std::to_string(d.digits) + "e" + std::to_string(d.exponent - d.count + 1);
    return std::strtod(text.c_str(), nullptr);
}

Decimal Rounded(double magnitude, int count) {
    char text[40];
    std::snprintf(text, sizeof text, "%.*e", count - 1, magnitude);
    Decimal d;
    const char* at = text;
    for (; *at != 'e'; ++at) {
        if (*at != '.') {
            d.digits = d.digits * 10 + static_cast<std::uint64_t>(*at - '0');
        }
    }
    d.count = count;
    d.exponent = std::atoi(at + 1);
    return d;
}

int CountDigits(std::uint64_t n) {
    int count = 1;
    while (n >= 10) {
        n /= 10;
        ++count;
    }
    return count;
}

// The same significand one unit higher or lower in its last place, carried or borrowed.
Decimal Step(Decimal d, bool up) {
    d.digits = up ? d.digits + 1 : d.digits - 1;
    const int count = CountDigits(d.digits);
    d.exponent += count - d.count;
    d.count = count;
    return d;
}

Decimal StripZeros(Decimal d) {
    while (d.count > 1 && d.digits % 10 == 0) {
        d.digits /= 10;
        --d.count;
    }
    return d;
}

// The fewest significant digits that read back as `magnitude`. The nearest decimal of n digits
// reads back whenever any does, but for one case: at a power of two the gap below is half the gap
// above, so the nearest may fall outside below while its neighbour above reads back.
Decimal Shortest(double magnitude) {
    for (int count = 1;; ++count) {
        const Decimal nearest = Rounded(magnitude, count);
        const double back = ReadBack(nearest);
        if (back == magnitude) {
            return StripZeros(nearest);
        }
        if (count < 17) {
            const Decimal other = Step(nearest, back < magnitude);
            if (other.digits != 0 && ReadBack(other) == magnitude) {
                return StripZeros(other);
            }
        }
    }
}

std::string Scientific(const Decimal& d) {
    const std::string digits = std::to_string(d.digits);
    std::string text(1, digits.front());
    if (d.count > 1) {
        text += '.';
        text.append(digits, 1);
    }
    const int e = d.exponent < 0 ? -d.exponent : d.exponent;
    text += d.exponent < 0 ? "e-" : "e+";
    if (e < 10) {
        text += '0';
    }
    text += std::to_string(e);
    return text;
}

// Fixed notation; an integer longer than its significand is written exactly, since of the texts
// of that length the exact one is nearest.
std::string Fixed(const Decimal& d, double magnitude) {
    const std::string digits = std::to_string(d.digits);
    if (d.exponent >= d.count) {
        char text[400];
        std::snprintf(text, sizeof text, "%.0f", magnitude);
        return text;
    }
    if (d.exponent >= 0) {
        const auto point = static_cast<std::size_t>(d.exponent + 1);
        std::string text = digits;
        if (point < digits.size()) {
            text.insert(point, 1, '.');
        }
        return text;
    }
    std::string text = "0.";
    text.append(static_cast<std::size_t>(-d.exponent - 1), '0');
    return text + digits;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

const char* SkipDigits(const char* at, const char* last) {
    while (at != last && IsDigit(*at)) {
        ++at;
    }
    return at;
}

// Whether [at, last) starts with `word`, letters compared without case.
bool StartsWith(const char* at, const char* last, std::string_view word) {
    if (static_cast<std::size_t>(last - at) < word.size()) {
        return false;
    }
    for (const char w : word) {
        const char c = *at++;
        if ((c | 0x20) != w) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::to_chars_result ShortestChars(char* first, char* last, double value) {
    std::string text = std::signbit(value) ? "-" : "";
    if (std::isnan(value)) {
        text += "nan";
    } else if (std::isinf(value)) {
        text += "inf";
    } else if (value == 0) {
        text += '0';
    } else {
        const CLocaleScope locale;
        const double magnitude = std::fabs(value);
        const Decimal d = Shortest(magnitude);
        const std::string fixed = Fixed(d, magnitude);
        const std::string scientific = Scientific(d);
        text += fixed.size() <= scientific.size() ? fixed : scientific;
    }
    return Put(first, last, text);
}

std::to_chars_result GeneralChars(char* first, char* last, double value, int precision) {
    const CLocaleScope locale;
    char text[400];
    std::snprintf(text, sizeof text, "%.*g", precision, value);
    return Put(first, last, text);
}

std::to_chars_result ScientificChars(char* first, char* last, double value, int precision) {
    const CLocaleScope locale;
    char text[400];
    std::snprintf(text, sizeof text, "%.*e", precision, value);
    return Put(first, last, text);
}

std::from_chars_result ReadChars(const char* first, const char* last, double& value) {
    const char* at = first;
    const bool negative = at != last && *at == '-';
    if (negative) {
        ++at;
    }
    if (StartsWith(at, last, "inf")) {
        at += StartsWith(at, last, "infinity") ? 8 : 3;
        value = negative ? -HUGE_VAL : HUGE_VAL;
        return {at, std::errc()};
    }
    if (StartsWith(at, last, "nan")) {
        at += 3;
        // An optional "(letters, digits, underscores)" belongs to the nan when it is closed.
        if (at != last && *at == '(') {
            const char* end = at + 1;
            while (end != last && (IsDigit(*end) || *end == '_' ||
                                   ((*end | 0x20) >= 'a' && (*end | 0x20) <= 'z'))) {
                ++end;
            }
            if (end != last && *end == ')') {
                at = end + 1;
            }
        }
        value = negative ? -std::nan("") : std::nan("");
        return {at, std::errc()};
    }
    const char* digitsStart = at;
    at = SkipDigits(at, last);
    bool digits = at != digitsStart;
    if (at != last && *at == '.') {
        const char* fraction = at + 1;
        const char* end = SkipDigits(fraction, last);
        if (digits || end != fraction) {
            digits = true;
            at = end;
        }
    }
    if (!digits) {
        return {first, std::errc::invalid_argument};
    }
    const char* exponentStart = at;
    if (at != last && (*at == 'e' || *at == 'E')) {
        const char* exponent = at + 1;
        if (exponent != last && (*exponent == '+' || *exponent == '-')) {
            ++exponent;
        }
        const char* end = SkipDigits(exponent, last);
        if (end != exponent) {
            at = end;
        }
    }
    const std::string text(first, at);
    const CLocaleScope locale;
    const double read = std::strtod(text.c_str(), nullptr);
    // A subnormal result is a value; one that overflows or rounds to zero from a nonzero text is
    // out of range (strtod's ERANGE marks subnormals too).
    const bool nonzero = std::find_if(digitsStart, exponentStart,
                                      [](char c) { return c >= '1' && c <= '9'; }) != exponentStart;
    if (std::isinf(read) || (read == 0 && nonzero)) {
        return {at, std::errc::result_out_of_range};
    }
    value = read;
    return {at, std::errc()};
}

}  // namespace feldorin::compat
