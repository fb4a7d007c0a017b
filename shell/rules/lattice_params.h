// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace feldorin {

// What the parameters dialog asks for: X cells across, Y cells down, occupation probability P.
struct LatticeParams {
    std::uint32_t sizeX = 0;
    std::uint32_t sizeY = 0;
    double probability = 0.0;

    bool operator==(const LatticeParams&) const = default;
};

// The dialog's prefill while there is no lattice.
inline constexpr LatticeParams kDefaultParams{300, 300, 0.5};

// The ranges the dialog admits, both limits included.
inline constexpr double kMinProbability = 0.0;
inline constexpr double kMaxProbability = 1.0;
inline constexpr std::uint32_t kMinSizeX = 50;
inline constexpr std::uint32_t kMaxSizeX = 999999999;
inline constexpr std::uint32_t kMinSizeY = 50;
inline constexpr std::uint32_t kMaxSizeY = 4294967295u;

// A field holds at most this many characters, so that nothing typed is cut off when it is read.
inline constexpr std::size_t kMaxFieldLength = 31;

// P as the field shows it: the shortest form with up to 15 significant digits, full stop as the
// decimal separator whatever the locale ("0.5", "0.592746").
std::string FormatProbability(double p);
// X or Y as the field shows it: unsigned decimal.
std::string FormatSize(std::uint32_t n);

// A decimal real with a full stop (optional sign, digits, decimal part, exponent), blanks and tabs
// allowed around it; the whole text must be used. No comma, no hexadecimal, no inf or nan, and no
// dependence on the locale. A value too large for a double reads as ±infinity, one too small as 0.
std::optional<double> ParseReal(std::string_view text);

// An unsigned decimal integer, blanks and tabs allowed around it; no sign. tooLarge marks digits
// that are well formed but above 4294967295 (value is then 4294967295).
struct UnsignedText {
    bool valid = false;
    bool tooLarge = false;
    std::uint32_t value = 0;
};
UnsignedText ParseUnsigned(std::string_view text);

// The three fields of the dialog, in the order they are checked.
enum class ParamsField { Probability, SizeX, SizeY };

struct ParamsTexts {
    std::string_view probability;
    std::string_view sizeX;
    std::string_view sizeY;
};

// The outcome of pressing OK: either every value, or the first field that failed and the warning
// to show for it.
struct ParamsCheck {
    bool accepted = false;
    LatticeParams values;
    ParamsField failed = ParamsField::Probability;
    std::string message;
};

// P alone, as the dialog checks it: accepted with its value, or the warning to show.
struct ProbabilityCheck {
    bool accepted = false;
    double value = 0.0;
    std::string message;
};
ProbabilityCheck CheckProbability(std::string_view text);

// Parses and range-checks P, then X, then Y; the first failure ends the check. Numbers beyond
// 4294967295 in X or Y are refused with that field's range message.
ParamsCheck CheckParams(const ParamsTexts& texts);

// The warnings, in Russian; the range ones name their limits.
inline constexpr std::string_view kNotANumberMessage = "Введите число.";
inline constexpr std::string_view kNotAnUnsignedMessage = "Введите целое число без знака.";
std::string ProbabilityRangeMessage();
std::string SizeRangeMessage(std::uint32_t low, std::uint32_t high);

}  // namespace feldorin
