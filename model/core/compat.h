// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <charconv>
#include <cstddef>
#include <cstring>
#include <memory>
#include <type_traits>
#include <version>

#ifdef __cpp_lib_bit_cast
#include <bit>
#endif

namespace feldorin {

// The few C++20 library calls that an older standard library (emscripten's libc++ 13 among them)
// lacks, each the standard one where the library has it and an exact stand-in otherwise. The
// stand-ins are built everywhere, so the native tests prove them against the standard calls.

template <class To, class From>
To BitCast(const From& from) noexcept {
    static_assert(sizeof(To) == sizeof(From) && std::is_trivially_copyable_v<To> &&
                  std::is_trivially_copyable_v<From>);
#ifdef __cpp_lib_bit_cast
    return std::bit_cast<To>(from);
#else
    To to;
    std::memcpy(&to, &from, sizeof to);
    return to;
#endif
}

// An array of `count` elements left uninitialised, as std::make_unique_for_overwrite<T[]>.
template <class Array>
std::unique_ptr<Array> MakeUniqueForOverwrite(std::size_t count) {
    static_assert(std::is_unbounded_array_v<Array>);
#ifdef __cpp_lib_smart_ptr_for_overwrite
    return std::make_unique_for_overwrite<Array>(count);
#else
    return std::unique_ptr<Array>(new std::remove_extent_t<Array>[count]);
#endif
}

namespace compat {

// std::to_chars(first, last, value): the shortest text that reads back as `value`, fixed or
// scientific, whichever is shorter (fixed on a tie). errc::value_too_large when it does not fit.
std::to_chars_result ShortestChars(char* first, char* last, double value);
// std::to_chars(first, last, value, chars_format::general, precision), as printf's %.*g.
std::to_chars_result GeneralChars(char* first, char* last, double value, int precision);
// std::to_chars(first, last, value, chars_format::scientific, precision), as printf's %.*e.
std::to_chars_result ScientificChars(char* first, char* last, double value, int precision);
// std::from_chars(first, last, value) for chars_format::general: an optional minus, digits with
// an optional point and exponent, or inf / infinity / nan, the longest such prefix read, rounded
// to nearest. Out of a double's range: errc::result_out_of_range and `value` unchanged.
std::from_chars_result ReadChars(const char* first, const char* last, double& value);

}  // namespace compat

inline std::to_chars_result ToChars(char* first, char* last, double value) {
#ifdef __cpp_lib_to_chars
    return std::to_chars(first, last, value);
#else
    return compat::ShortestChars(first, last, value);
#endif
}

inline std::to_chars_result ToChars(char* first, char* last, double value, int precision) {
#ifdef __cpp_lib_to_chars
    return std::to_chars(first, last, value, std::chars_format::general, precision);
#else
    return compat::GeneralChars(first, last, value, precision);
#endif
}

inline std::to_chars_result ToCharsScientific(char* first, char* last, double value,
                                              int precision) {
#ifdef __cpp_lib_to_chars
    return std::to_chars(first, last, value, std::chars_format::scientific, precision);
#else
    return compat::ScientificChars(first, last, value, precision);
#endif
}

inline std::from_chars_result FromChars(const char* first, const char* last, double& value) {
#ifdef __cpp_lib_to_chars
    return std::from_chars(first, last, value);
#else
    return compat::ReadChars(first, last, value);
#endif
}

}  // namespace feldorin
