// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/core/compat.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace feldorin {
namespace {

// The stand-ins are what an older library runs in place of the standard calls: here they are
// proved against libstdc++'s.

std::string Standard(double value) {
    // The longest shortest form of a double, such as -1.7976931348623157e+308, has 24 characters,
    // so 400 cannot overflow. to_chars writes no terminating null, hence the string is built from
    // the returned end.
    char text[400];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

std::string StandIn(double value) {
    char text[400];
    const auto result = compat::ShortestChars(text, text + sizeof text, value);
    // EXPECT, not ASSERT: a fatal assertion needs a void function, and this one returns the text.
    EXPECT_EQ(result.ec, std::errc());
    return std::string(text, result.ptr);
}

// Finite doubles of every kind: random bit patterns (all exponents), every power of two (where
// the gap below a value is half the gap above), short decimals such as P values, integers and
// their neighbours, and the limits.
std::vector<double> MakeDoubles() {
    std::vector<double> values;
    // A fixed seed, and an engine whose output the C++ standard prescribes, make a failing value
    // come back on the next run.
    std::mt19937_64 random(20261221);
    while (values.size() < 60000) {
        // An exponent of all ones means an infinity or a NaN, about one pattern in 2048; those are
        // dropped and drawn again, so exactly 60000 values stay.
        const double v = BitCast<double>(random());
        if (std::isfinite(v)) {
            values.push_back(v);
        }
    }
    // From the smallest subnormal, 2^-1074, whose lower neighbour is 0, to 2^1023, whose upper
    // neighbour is still finite.
    for (int e = -1074; e <= 1023; ++e) {
        const double power = std::ldexp(1.0, e);
        values.insert(values.end(),
                      {power, std::nextafter(power, 0.0), std::nextafter(power, HUGE_VAL)});
    }
    for (int k = 0; k < 25000; ++k) {
        // For example 592746 / 10^6 gives 0.592746: at most six digits, divided by 10^0 to 10^8.
        const auto digits = static_cast<double>(random() % 1000000);
        values.push_back(digits / std::pow(10.0, static_cast<double>(random() % 9)));
        // The shift of 0 to 63 bits spreads the integers over all magnitudes; 64 would be
        // undefined for a 64-bit value. Those above 2^53 are rounded in the conversion.
        values.push_back(static_cast<double>(random() >> (random() % 64)));
    }
    // 1e22 is the largest power of ten a double holds exactly, 1e23 the first that is rounded.
    // 9007199254740993 is 2^53 + 1, halfway between two doubles, and is stored as 2^53.
    values.insert(
        values.end(),
        {0.0, -0.0, 0.5, 0.1, 0.5927, 1e22, 1e23, 9007199254740993.0,
         std::numeric_limits<double>::max(), std::numeric_limits<double>::min(),
         std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::epsilon()});
    return values;
}

const std::vector<double>& Doubles() {
    // Built on the first call and then shared, so the tests that use it go through the same 116306
    // values in the same order.
    static const std::vector<double> values = MakeDoubles();
    return values;
}

TEST(Compat, ShortestCharsWritesWhatToCharsWrites) {
#ifdef _WIN32
    // The stand-in rests on the C library's printf and strtod, and Windows's give some doubles
    // with 17 digits a different last digit; that build has std::to_chars itself.
    GTEST_SKIP() << "the stand-in needs glibc's or musl's printf and strtod";
#endif
    int faults = 0;
    for (const double v : Doubles()) {
        // The && counts a fault only on a mismatch, and only the first ten are printed; the check
        // after the loop still fails on the full count.
        if (StandIn(v) != Standard(v) && ++faults <= 10) {
            ADD_FAILURE() << "bits " << BitCast<std::uint64_t>(v) << ": " << StandIn(v)
                          << " in place of " << Standard(v);
        }
    }
    EXPECT_EQ(faults, 0);
}

TEST(Compat, ShortestCharsWritesNonFiniteValuesAsToCharsDoes) {
    for (const double v : {HUGE_VAL, -HUGE_VAL, std::nan(""), -std::nan("")}) {
        EXPECT_EQ(StandIn(v), Standard(v));
    }
}

TEST(Compat, ShortestCharsRefusesABufferTooSmall) {
    char text[6];
    const auto result = compat::ShortestChars(text, text + sizeof text, 0.592746);
    EXPECT_EQ(result.ec, std::errc::value_too_large);
    EXPECT_EQ(result.ptr, text + sizeof text);
    EXPECT_EQ(compat::ShortestChars(text, text + sizeof text, 0.5927).ec, std::errc());
}

struct FormatCase {
    const char* name;
    std::chars_format format;
    std::to_chars_result (*standIn)(char*, char*, double, int);
};

TEST(Compat, GeneralAndScientificCharsWriteWhatToCharsWritesAtEachPrecision) {
    const std::vector<double>& values = Doubles();
    for (const FormatCase& f :
         {FormatCase{"general", std::chars_format::general, compat::GeneralChars},
          FormatCase{"scientific", std::chars_format::scientific, compat::ScientificChars}})
        for (const int precision : {0, 1, 6, 15, 17}) {
            int faults = 0;
            // Every seventh value keeps the ten passes short. As 7 is no multiple of 3, the step
            // still lands on powers of two, their lower and their upper neighbours in turn.
            for (std::size_t k = 0; k < values.size(); k += 7) {
                char standard[400];
                char standIn[400];
                const auto s = std::to_chars(standard, standard + sizeof standard, values[k],
                                             f.format, precision);
                const auto c = f.standIn(standIn, standIn + sizeof standIn, values[k], precision);
                if (std::string(standard, s.ptr) != std::string(standIn, c.ptr) && ++faults <= 10) {
                    ADD_FAILURE() << f.name << " precision " << precision << ": "
                                  << std::string(standIn, c.ptr) << " in place of "
                                  << std::string(standard, s.ptr);
                }
            }
            EXPECT_EQ(faults, 0) << f.name << " precision " << precision;
        }
}

// What a read leaves behind. The value is kept as bits, since == on doubles would take -0 for 0.
struct Read {
    std::errc ec;
    std::ptrdiff_t used;
    std::uint64_t bits;
};

template <class From>
Read ReadWith(From from, const std::string& text) {
    double value = 7.0;
    const auto result = from(text.data(), text.data() + text.size(), value);
    return {result.ec, result.ptr - text.data(), BitCast<std::uint64_t>(value)};
}

void ExpectReadsAlike(const std::string& text) {
    // std::from_chars is overloaded and cannot be passed by name to a template, hence the lambda.
    const Read standard = ReadWith(
        [](const char* f, const char* l, double& v) { return std::from_chars(f, l, v); }, text);
    const Read standIn = ReadWith(compat::ReadChars, text);
    EXPECT_EQ(standIn.ec, standard.ec) << '"' << text << '"';
    EXPECT_EQ(standIn.used, standard.used) << '"' << text << '"';
    // Two NaNs may differ in sign or payload, so their bits are not compared; the error code and
    // the length read still are.
    if (!std::isnan(BitCast<double>(standard.bits))) {
        EXPECT_EQ(standIn.bits, standard.bits) << '"' << text << '"';
    }
}

TEST(Compat, ReadCharsReadsWhatFromCharsReads) {
    // The grammar's edges: what is read, where the reading stops, and what is refused.
    for (const char* text : {"0.5",
                             "-0.25",
                             ".5",
                             "5.",
                             "1e5",
                             "1E-5",
                             "1e",
                             "1e+",
                             "1e+x",
                             "-.5e-3x",
                             "0x10",
                             "+1",
                             " 1",
                             "",
                             "-",
                             ".",
                             "-.",
                             "e5",
                             "12abc",
                             "1.2.3",
                             "00012",
                             "0.0",
                             "-0",
                             "inf",
                             "-INF",
                             "infinity",
                             "Infinit",
                             "nan",
                             "-nan(abc_1)",
                             "nan(",
                             "nan()",
                             "nanx",
                             "1e-310",
                             "4.9e-324",
                             "2e-324",
                             "1e-400",
                             "0e-400",
                             "1e400",
                             "-1e400",
                             "1.7976931348623157e308",
                             "1.7976931348623159e308",
                             "0.59274605079210000000000000000000000001",
                             "1,5"}) {
        // For example "1e+x" reads as 1 and stops after one character, and "1,5" stops at the
        // comma, whatever the locale. "+1" and " 1" are refused, though strtod would take both.
        // 2e-324 is less than half the smallest subnormal and so rounds to zero, while 4.9e-324
        // rounds to that subnormal.
        ExpectReadsAlike(text);
    }
}

TEST(Compat, ReadCharsReadsBackEveryShortestText) {
    const std::vector<double>& values = Doubles();
    // The powers of two start at index 60000, a multiple of 3, so this step meets each power
    // itself and none of the neighbours stored beside it.
    for (std::size_t k = 0; k < values.size(); k += 3) {
        const std::string text = Standard(values[k]);
        double back = 0;
        const auto result = compat::ReadChars(text.data(), text.data() + text.size(), back);
        ASSERT_EQ(result.ec, std::errc()) << text;
        // Shortest text is defined by reading back to the same double, so any other bits mean a
        // wrongly rounded read; comparing bits also holds "-0" to its sign.
        ASSERT_EQ(BitCast<std::uint64_t>(back), BitCast<std::uint64_t>(values[k])) << text;
    }
}

}  // namespace
}  // namespace feldorin
