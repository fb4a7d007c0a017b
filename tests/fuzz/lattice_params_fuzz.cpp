// SPDX-License-Identifier: GPL-3.0-or-later
// Whatever is typed in the parameters dialog's three fields, CheckParams agrees with a reading of
// its own written here another way: a state machine for P and digit strings compared by length
// for X and Y. Accepted values lie in their ranges and are the numbers the texts spell; a refusal
// names the first field, in the order P, X, Y, that fails, with that field's warning. The input
// is the three texts, P, X and Y, NUL-separated.
#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "shell/rules/lattice_params.h"

namespace {

using feldorin::ParamsField;

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

std::string_view Trim(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// [sign] (digits [. [digits]] | . digits) [(e|E) [sign] digits] as a state machine.
bool IsReal(std::string_view text) {
    enum State { Start, Sign, Whole, BareDot, Fraction, Exp, ExpSign, ExpDigits, Dead };
    State s = Start;
    for (const char c : text) {
        const bool digit = IsDigit(c);
        const bool sign = c == '+' || c == '-';
        const bool e = c == 'e' || c == 'E';
        switch (s) {
            case Start:
                s = sign ? Sign : digit ? Whole : c == '.' ? BareDot : Dead;
                break;
            case Sign:
                s = digit ? Whole : c == '.' ? BareDot : Dead;
                break;
            case Whole:
                s = digit ? Whole : c == '.' ? Fraction : e ? Exp : Dead;
                break;
            case BareDot:
                s = digit ? Fraction : Dead;
                break;
            case Fraction:
                s = digit ? Fraction : e ? Exp : Dead;
                break;
            case Exp:
                s = sign ? ExpSign : digit ? ExpDigits : Dead;
                break;
            case ExpSign:
            case ExpDigits:
                s = digit ? ExpDigits : Dead;
                break;
            case Dead:
                return false;
        }
    }
    return s == Whole || s == Fraction || s == ExpDigits;
}

// Underflowed means below the smallest double and negative: read as -0 (within the range) or as
// a negative subnormal (below it), which only the conversion itself can tell.
enum class Verdict { Accepted, NotANumber, OutOfRange, Underflowed };

struct RealReading {
    Verdict verdict = Verdict::NotANumber;
    std::optional<double> exact;  // the value, when from_chars could give it
};

// Whether a well-formed decimal that is not zero is at least 1 in magnitude: the place of its
// first nonzero digit plus its exponent.
bool AtLeastOne(std::string_view text) {
    const std::size_t expAt = text.find_first_of("eE");
    const std::string_view mantissa = text.substr(0, expAt);
    const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
    const std::size_t first = mantissa.find_first_of("123456789");
    if (first == std::string_view::npos) {
        return false;
    }
    // The first nonzero digit stands for 10^place.
    long long place = first < point ? static_cast<long long>(point - first) - 1
                                    : -static_cast<long long>(first - point);
    if (expAt != std::string_view::npos) {
        std::string_view exponent = text.substr(expAt + 1);
        const bool negative = exponent.front() == '-';
        if (exponent.front() == '+' || negative) {
            exponent.remove_prefix(1);
        }
        long long value = 0;
        for (const char c : exponent) {
            value = std::min(value * 10 + (c - '0'), 1'000'000'000'000LL);
        }
        place += negative ? -value : value;
    }
    return place >= 0;
}

RealReading ReadProbability(std::string_view text) {
    text = Trim(text);
    if (!IsReal(text)) {
        return {};
    }
    std::string_view digits = text;
    if (digits.front() == '+') {
        digits.remove_prefix(1);
    }
    double value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    Check(end == digits.data() + digits.size());
    if (error == std::errc::result_out_of_range) {
        // Either beyond a double (out of range whatever its sign) or below the smallest one,
        // which reads as zero or a subnormal of its sign.
        if (AtLeastOne(digits)) {
            return {Verdict::OutOfRange, std::nullopt};
        }
        return {digits.front() == '-' ? Verdict::Underflowed : Verdict::Accepted, std::nullopt};
    }
    Check(error == std::errc{});
    return {value >= 0.0 && value <= 1.0 ? Verdict::Accepted : Verdict::OutOfRange, value};
}

struct SizeReading {
    Verdict verdict = Verdict::NotANumber;
    std::uint32_t value = 0;
};

SizeReading ReadSize(std::string_view text, std::uint32_t low, std::uint32_t high) {
    text = Trim(text);
    if (text.empty()) {
        return {};
    }
    for (const char c : text) {
        if (!IsDigit(c)) {
            return {};
        }
    }
    const std::size_t first = text.find_first_not_of('0');
    const std::string_view significant =
        first == std::string_view::npos ? std::string_view("0") : text.substr(first);
    if (significant.size() > 10) {
        return {Verdict::OutOfRange};
    }
    std::uint64_t value = 0;
    std::from_chars(significant.data(), significant.data() + significant.size(), value);
    if (value < low || value > high) {
        return {Verdict::OutOfRange};
    }
    return {Verdict::Accepted, static_cast<std::uint32_t>(value)};
}

// The warning a refused size shows.
std::string SizeMessage(Verdict verdict, std::uint32_t low, std::uint32_t high) {
    return verdict == Verdict::NotANumber ? std::string(feldorin::kNotAnUnsignedMessage)
                                          : feldorin::SizeRangeMessage(low, high);
}

void CheckRefusal(const feldorin::ParamsCheck& check, ParamsField field,
                  const std::string& message) {
    Check(!check.accepted);
    Check(check.failed == field);
    Check(check.message == message);
}

void CheckTexts(std::string_view p, std::string_view x, std::string_view y) {
    using namespace feldorin;
    const ParamsCheck check = CheckParams({p, x, y});
    RealReading probability = ReadProbability(p);
    if (probability.verdict == Verdict::Underflowed) {
        const bool refused = !check.accepted && check.failed == ParamsField::Probability;
        probability.verdict = refused ? Verdict::OutOfRange : Verdict::Accepted;
        probability.exact = refused ? std::nullopt : std::optional<double>(0.0);
    }
    if (probability.verdict != Verdict::Accepted) {
        CheckRefusal(check, ParamsField::Probability,
                     probability.verdict == Verdict::NotANumber ? std::string(kNotANumberMessage)
                                                                : ProbabilityRangeMessage());
        return;
    }
    const SizeReading sizeX = ReadSize(x, kMinSizeX, kMaxSizeX);
    if (sizeX.verdict != Verdict::Accepted) {
        CheckRefusal(check, ParamsField::SizeX, SizeMessage(sizeX.verdict, kMinSizeX, kMaxSizeX));
        return;
    }
    const SizeReading sizeY = ReadSize(y, kMinSizeY, kMaxSizeY);
    if (sizeY.verdict != Verdict::Accepted) {
        CheckRefusal(check, ParamsField::SizeY, SizeMessage(sizeY.verdict, kMinSizeY, kMaxSizeY));
        return;
    }
    Check(check.accepted);
    Check(check.message.empty());
    const LatticeParams& v = check.values;
    Check(v.probability >= kMinProbability && v.probability <= kMaxProbability);
    Check(v.sizeX >= kMinSizeX && v.sizeX <= kMaxSizeX);
    Check(v.sizeY >= kMinSizeY && v.sizeY <= kMaxSizeY);
    Check(v.sizeX == sizeX.value && v.sizeY == sizeY.value);
    if (probability.exact) {
        Check(v.probability == *probability.exact);
    } else {
        Check(v.probability <= DBL_MIN);
    }
    // What the dialog shows for accepted values is accepted again, as the same values up to the
    // fifteen digits it shows.
    const ParamsCheck again =
        CheckParams({FormatProbability(v.probability), FormatSize(v.sizeX), FormatSize(v.sizeY)});
    Check(again.accepted);
    Check(again.values.sizeX == v.sizeX && again.values.sizeY == v.sizeY);
    const double difference = again.values.probability - v.probability;
    Check(difference <= 1e-15 && difference >= -1e-15);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string_view fields[3];
    std::size_t at = 0;
    for (int i = 0; i < 3 && at <= input.size(); ++i) {
        const std::size_t end =
            i == 2 ? input.size() : std::min(input.find('\0', at), input.size());
        fields[i] = input.substr(at, end - at);
        at = end + 1;
    }
    CheckTexts(fields[0], fields[1], fields[2]);
    return 0;
}
