// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/arguments.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <string>
#include <system_error>
#include <type_traits>

#include "cli/platform.h"
#include "model/core/range_values.h"
#include "model/core/split_text.h"
#include "model/core/storage_error.h"

namespace feldorin::cli {

namespace {

// A decimal too small or too large for a double, converted as the parameters dialog converts
// it (strtod under the "C" locale): 0 (or the nearest subnormal) for one too small, ±HUGE_VAL for
// one too large, which the range checks then refuse.
double ConvertOutOfRange(std::string_view text) {
    // strtod needs a terminated string, which a string_view does not promise, hence the copy.
    return platform::StrtodInCLocale(std::string(text));
}

// The whole text must be the number: no sign, no blanks, nothing after it.
template <class T>
bool ParseWhole(std::string_view text, T& value) {
    if (text.empty()) {
        return false;
    }
    const char* end = text.data() + text.size();
    // from_chars knows no locale and takes neither leading blanks nor a plus. It does read a minus
    // for a double, so "-0.5" parses and is left to the callers' range checks.
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if constexpr (std::is_floating_point_v<T>) {
        // On this error from_chars leaves the value alone but still stops after the number, so
        // stop == end shows that the whole text was one: "1e-400" is then converted, "1e400x"
        // refused. Whole numbers have no such way out, so 4294967296 fails for 32 bits.
        if (error == std::errc::result_out_of_range && stop == end) {
            value = ConvertOutOfRange(text);
            return true;
        }
        value += T{0};  // -0 is 0: the value is echoed, and the window knows no negative zero
    }
    // "12x" stops short of the end and fails, though the value may already hold 12; callers must
    // look at the result first.
    return error == std::errc{} && stop == end;
}

// The value as a message shows it: cut short when long, so that the message stays one short line.
std::string Quoted(std::string_view text) {
    constexpr std::size_t kShownBytes = 60;
    return "'" +
           (text.size() > kShownBytes ? std::string(text.substr(0, kShownBytes)) + "..."
                                      : std::string(text)) +
           "'";
}

bool IsProbability(double p) {
    return p >= 0.0 && p <= 1.0;
}  // false for NaN

// Adds the values of one FROM:TO:STEP item to the caller's list. Each check relies on those before
// it, and a fault throws UsageError; the last check comes after the values were added, so the list
// is not restored then.
void AppendRange(std::string_view item, std::vector<double>& values) {
    const std::vector<std::string_view> parts = SplitText(item, ':');
    if (parts.size() != 3) {
        throw UsageError("--p range " + Quoted(item) +
                         ": expected FROM:TO:STEP, e.g. 0.55:0.63:0.01");
    }
    double from = 0, to = 0, step = 0;
    if (!ParseWhole(parts[0], from) || !ParseWhole(parts[1], to) || !ParseWhole(parts[2], step)) {
        throw UsageError("--p range " + Quoted(item) +
                         ": FROM, TO and STEP must be decimal numbers");
    }
    if (!IsProbability(from) || !IsProbability(to)) {
        throw UsageError("--p range " + Quoted(item) + ": FROM and TO must lie from 0 to 1");
    }
    if (from > to) {
        throw UsageError("--p range " + Quoted(item) + ": FROM is greater than TO");
    }
    // Written as a negation so that NaN is refused too; isfinite turns away infinity, which "inf"
    // or "1e400" gives.
    if (!(step > 0.0) || !std::isfinite(step)) {
        throw UsageError("--p range " + Quoted(item) + ": STEP must be greater than 0");
    }
    // Checked before any value is added, so a tiny STEP cannot fill the memory. FROM counts as a
    // value as well, hence >= for the steps.
    if (RangeSteps(from, to, step) >= static_cast<double>(kMaxRangeValues)) {
        throw UsageError("--p range " + Quoted(item) + ": more than " +
                         std::to_string(kMaxRangeValues) + " values");
    }
    // Only this range's own values must rise: in "0.6,0.5:0.55:0.01" the step down from 0.6 to 0.5
    // is between two items and is allowed.
    const std::size_t first = values.size();
    AppendRangeValues(from, to, step, values);
    // FROM + i × STEP no longer moves at this precision.
    if (std::adjacent_find(values.begin() + static_cast<std::ptrdiff_t>(first), values.end(),
                           std::greater_equal<>()) != values.end()) {
        throw UsageError("--p range " + Quoted(item) +
                         ": STEP is too small to tell the values apart");
    }
}

}  // namespace

LatticeSize ParseSize(std::string_view text) {
    const std::vector<std::string_view> parts = SplitText(text, 'x');
    LatticeSize size;
    // "128" and "1x2x3" fail on the number of parts, "128x" and "128x-1" on the numbers. The
    // separator is a small x.
    if (parts.size() != 2 || !ParseWhole(parts[0], size.x) || !ParseWhole(parts[1], size.y)) {
        throw UsageError("--size " + Quoted(text) +
                         ": expected XxY with whole numbers from 1 to 4294967295, e.g. 128x128");
    }
    // Zero parses as a whole number, so it is refused here with a message of its own.
    if (size.x == 0 || size.y == 0) {
        throw UsageError("--size " + Quoted(text) + ": X and Y must be at least 1");
    }
    try {
        // A size can be well formed and still too large to store. That error is rethrown as a
        // UsageError, so that the message names the option and the text given.
        CheckGridSize(size.x, size.y);
    } catch (const StorageError& e) {
        throw UsageError("--size " + Quoted(text) + ": " + e.what());
    }
    return size;
}

double ParseProbability(std::string_view text) {
    double p = 0;
    if (!ParseWhole(text, p) || !IsProbability(p)) {
        throw UsageError("--p " + Quoted(text) + ": P must be a decimal number from 0 to 1");
    }
    return p;
}

// Single values and ranges may be mixed, as in "0.5,0.6:0.62:0.01". The values keep the order
// given, and repeats across items stay.
std::vector<double> ParseProbabilities(std::string_view text) {
    std::vector<double> values;
    for (const std::string_view item : SplitText(text, ',')) {
        if (item.find(':') != std::string_view::npos) {
            AppendRange(item, values);
        } else {
            values.push_back(ParseProbability(item));
        }
        // Many ranges of many values each would hold the machine's memory before any check.
        if (values.size() > kMaxRangeValues) {
            throw UsageError("--p: more than " + std::to_string(kMaxRangeValues) +
                             " values in all");
        }
    }
    return values;
}

// Both ends of the range are allowed. `what` is the option's name as the message shows it. A
// number too large for 32 bits fails in ParseWhole and gets the same message.
std::uint32_t ParseCount(std::string_view text, std::string_view what, CountRange range) {
    std::uint32_t value = 0;
    if (!ParseWhole(text, value) || value < range.least || value > range.most) {
        throw UsageError(std::string(what) + " " + Quoted(text) +
                         ": expected a whole number from " + std::to_string(range.least) + " to " +
                         std::to_string(range.most));
    }
    return value;
}

Generator ParseGenerator(std::string_view text) {
    if (text == "philox") {
        return Generator::Philox;
    }
    if (text == "window") {
        return Generator::Window;
    }
    throw UsageError("--generator " + Quoted(text) + ": expected philox or window");
}

// Gives back the words ParseGenerator accepts; the two must change together.
std::string_view GeneratorName(Generator generator) {
    return generator == Generator::Philox ? "philox" : "window";
}

// The window's generator goes unmentioned and gives an empty text. Otherwise the word brings its
// own leading space, as in " generator=philox", so it can be appended directly.
std::string GeneratorWord(Generator generator) {
    return generator == Generator::Window ? ""
                                          : " generator=" + std::string(GeneratorName(generator));
}

Boundary ParseBoundary(std::string_view text) {
    if (text == "open") {
        return Boundary::Open;
    }
    if (text == "periodic") {
        return Boundary::Periodic;
    }
    throw UsageError("--boundary " + Quoted(text) + ": expected open or periodic");
}

// Like GeneratorWord: nothing for the open boundary, a leading space before the other.
std::string BoundaryWord(Boundary boundary) {
    return boundary == Boundary::Open ? "" : " boundary=periodic";
}

// The accepted range depends on the generator, so that must be known first: the window's takes a
// 32-bit seed within kSeedRange, the other the full 64 bits. One past the largest value is
// refused, not wrapped.
std::uint64_t ParseSeed(std::string_view text, Generator generator) {
    if (generator == Generator::Window) {
        return ParseCount(text, "--seed", kSeedRange);
    }
    std::uint64_t value = 0;
    if (!ParseWhole(text, value)) {
        throw UsageError("--seed " + Quoted(text) +
                         ": expected a whole number from 0 to 18446744073709551615");
    }
    return value;
}

// The ops keep their order and repeats: "path,disp,path" gives three. An empty text means none,
// and one unknown word refuses the whole list.
std::vector<Op> ParseOps(std::string_view text) {
    std::vector<Op> ops;
    if (text.empty()) {
        return ops;
    }
    for (const std::string_view item : SplitText(text, ',')) {
        if (item == "path") {
            ops.push_back(Op::Path);
        } else if (item == "disp") {
            ops.push_back(Op::Displacement);
        } else {
            throw UsageError("--ops: unknown op " + Quoted(item) + " (expected path or disp)");
        }
    }
    return ops;
}

}  // namespace feldorin::cli
