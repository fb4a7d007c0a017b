// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/rules/curve_table.h"

#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <set>
#include <utility>

#include "model/core/compat.h"

namespace feldorin {

namespace {

// Reads curve tables and typed lists of sizes strictly, and writes the saved table back. Text is
// cut into lines and then fields as views into the caller's buffer; a row's text is copied only
// once the row has been accepted. Both table readers share one row parser, which is told by an
// offset whether a size field comes first. Reading stops at the first bad line with a message and
// `ok` left false, and the rows before it stay in `value`, so a caller must test `ok` first.
constexpr std::size_t kColumns = 13;

// The lines of `text`, without their "\n" or "\r\n"; a last line without an end counts too.
std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    // A line end at the very end adds no empty line: "a\nb\n" is two lines. An empty line in the
    // middle is kept, and later fails as a row.
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    return lines;
}

// Gives at least one field, which callers rely on when they read fields[0]: an empty line is one
// empty field, and "a," is two fields. Quotes have no special meaning.
std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
    for (;;) {
        const std::size_t comma = line.find(',');
        fields.push_back(line.substr(0, comma));
        if (comma == std::string_view::npos) {
            return fields;
        }
        line.remove_prefix(comma + 1);
    }
}

bool Number(std::string_view field, double& value) {
    if (field.empty() || field.front() == '+') {
        return false;
    }
    const auto [end, ec] = FromChars(field.data(), field.data() + field.size(), value);
    // The whole field must be used up, so "0.5x" fails, and the finite test keeps out infinities
    // and NaN.
    return ec == std::errc() && end == field.data() + field.size() && std::isfinite(value);
}

template <class T>
bool Whole(std::string_view field, T& value) {
    if (field.empty()) {
        return false;
    }
    // For the unsigned types used here std::from_chars takes no sign and reports overflow, so
    // 4294967296 is refused for a 32-bit value.
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
    return ec == std::errc() && end == field.data() + field.size();
}

std::string LineMessage(std::size_t line, std::string_view what) {
    return "Строка " + std::to_string(line) + " таблицы: " + std::string(what) + ".";
}

// A decimal, or nothing for an empty field.
bool OptionalNumber(std::string_view field, std::optional<double>& value) {
    if (field.empty()) {
        value.reset();
        return true;
    }
    double v = 0;
    if (!Number(field, v)) {
        return false;
    }
    value = v;
    return true;
}

// The columns the tool's header names after kCurveHeader's, or nothing when it is not the
// tool's header.
std::optional<std::size_t> ColumnsAfter(std::string_view header) {
    if (header == kCurveHeader) {
        return 0;
    }
    // Something must follow the comma, so a header with only a trailing comma is refused. With
    // ",a,b" after kCurveHeader the result is 2, and a row then needs 15 fields.
    if (header.size() <= kCurveHeader.size() + 1 ||
        header.substr(0, kCurveHeader.size()) != kCurveHeader ||
        header[kCurveHeader.size()] != ',') {
        return std::nullopt;
    }
    return Fields(header.substr(kCurveHeader.size() + 1)).size();
}

// One row of the tool's table from its thirteen fields and `after` more, which are only checked.
bool ParsePoint(const std::vector<std::string_view>& fields, std::size_t first, std::size_t after,
                CurveTablePoint& point) {
    // Guards the indexing below. For the saved table `first` is 1 and `after` is 0, so 14 fields
    // are needed: p is field 1, the nine reals are fields 4 to 12 and mean_cluster_size is field
    // 13.
    if (fields.size() != first + kColumns + after) {
        return false;
    }
    // Must stay in the column order of kCurveHeader from `spanning` on, since the loop below pairs
    // pointers with fields by position alone.
    const std::array<double*, 9> reals = {
        &point.spanning,        &point.spanningLow,       &point.spanningHigh,
        &point.anySpanning,     &point.anySpanningLow,    &point.anySpanningHigh,
        &point.largestFraction, &point.largestFractionSq, &point.clustersPerCell};
    if (!Number(fields[first], point.p) || !Whole(fields[first + 1], point.threshold) ||
        !Whole(fields[first + 2], point.samples)) {
        return false;
    }
    for (std::size_t i = 0; i < reals.size(); ++i) {
        if (!Number(fields[first + 3 + i], *reals[i])) {
            return false;
        }
    }
    if (!OptionalNumber(fields[first + kColumns - 1], point.meanClusterSize)) {
        return false;
    }
    std::optional<double> unused;
    for (std::size_t i = first + kColumns; i < fields.size(); ++i) {
        if (!OptionalNumber(fields[i], unused)) {
            return false;
        }
    }
    return true;
}

// A lone side means a square, so "64" gives 64 × 64. Whole refuses an empty or partly read side,
// so "64x" and "1x2x3" fail. Zero passes here; ParseSizes checks the range.
bool ParseSize(std::string_view text, CurveSize& size) {
    const std::size_t x = text.find('x');
    if (x == std::string_view::npos) {
        if (!Whole(text, size.x)) {
            return false;
        }
        size.y = size.x;
        return true;
    }
    return Whole(text.substr(0, x), size.x) && Whole(text.substr(x + 1), size.y);
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace

CurveParse<std::vector<CurveTablePoint>> ParseCurveCsv(std::string_view text) {
    CurveParse<std::vector<CurveTablePoint>> out;
    const std::vector<std::string_view> lines = Lines(text);
    // Empty text has no header and is refused like a wrong one. A header without rows is accepted
    // and gives an empty table.
    const std::optional<std::size_t> after = lines.empty() ? std::nullopt : ColumnsAfter(lines[0]);
    if (!after) {
        out.message = "Таблица кривой начинается не с заголовка feldorin-cli curve.";
        return out;
    }
    for (std::size_t i = 1; i < lines.size(); ++i) {
        CurveTablePoint point;
        const std::vector<std::string_view> fields = Fields(lines[i]);
        if (!ParsePoint(fields, 0, *after, point)) {
            out.message = LineMessage(
                i + 1, "ожидалось " + std::to_string(kColumns + *after) + " чисел через запятую");
            return out;
        }
        const std::string_view last = fields[kColumns - 1];
        // The fields are views into lines[i], so the pointer difference is the length up to the
        // end of the thirteenth field, commas included. Columns after it are cut off, which makes
        // the text fit a row of the saved table.
        point.line = std::string(lines[i].substr(
            0, static_cast<std::size_t>(last.data() + last.size() - lines[i].data())));
        out.value.push_back(std::move(point));
    }
    out.ok = true;
    return out;
}

CurveParse<std::vector<SizedCurve>> ParseSizedCurveCsv(std::string_view text) {
    CurveParse<std::vector<SizedCurve>> out;
    const std::vector<std::string_view> lines = Lines(text);
    if (lines.empty() || lines[0] != kSizedCurveHeader) {
        out.message = "Таблица кривых начинается не с заголовка size,p,threshold,...";
        return out;
    }
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string_view> fields = Fields(lines[i]);
        CurveSize size;
        CurveTablePoint point;
        if (!ParseSize(fields[0], size) || !ParsePoint(fields, 1, 0, point)) {
            out.message = LineMessage(i + 1, "ожидались размер XxY и 13 чисел через запятую");
            return out;
        }
        // ParsePoint has found 14 fields, so a comma follows the size and the rest is exactly the
        // thirteen fields.
        point.line = std::string(lines[i].substr(fields[0].size() + 1));
        // Only the latest curve is compared: adjacent rows of one size join, while a size that
        // comes back after another starts a second curve. This keeps the order of the rows when
        // the table is written again.
        if (out.value.empty() || out.value.back().sizeX != size.x ||
            out.value.back().sizeY != size.y) {
            out.value.push_back({size.x, size.y, {}});
        }
        out.value.back().points.push_back(std::move(point));
    }
    out.ok = true;
    return out;
}

// Writes each point's stored `line`, not its numbers, so a point made without it would give a row
// that cannot be read back. A curve without points writes no row and is absent after reading.
std::string SizedCurveCsv(const std::vector<SizedCurve>& curves) {
    std::string text(kSizedCurveHeader);
    text += '\n';
    for (const SizedCurve& curve : curves) {
        const std::string size = std::to_string(curve.sizeX) + 'x' + std::to_string(curve.sizeY);
        for (const CurveTablePoint& point : curve.points) {
            text += size + ',' + point.line + '\n';
        }
    }
    return text;
}

namespace {

// Leaves what it read so far on failure; the caller drops it.
CurveParse<std::vector<CurveSize>> ParseSizes(std::string_view text) {
    CurveParse<std::vector<CurveSize>> out;
    std::set<std::pair<std::uint32_t, std::uint32_t>> seen;
    // Empty input still yields one empty item, so an empty list is refused by the first check.
    for (const std::string_view item : Fields(text)) {
        CurveSize size;
        if (!ParseSize(Trimmed(item), size)) {
            out.message = "Размеры: ожидались стороны через запятую, например 32,64,128 или 64x32.";
            return out;
        }
        if (size.x < kMinCurveSide || size.y < kMinCurveSide || size.x > kMaxCurveSide ||
            size.y > kMaxCurveSide) {
            out.message = "Размеры: каждая сторона от " + std::to_string(kMinCurveSide) + " до " +
                          std::to_string(kMaxCurveSide) + ".";
            return out;
        }
        // Compares the parsed pairs, so "64" and "64x64" are the same size, while "64x32" and
        // "32x64" differ.
        if (!seen.insert({size.x, size.y}).second) {
            out.message = "Размеры: размер " + std::to_string(size.x) + "x" +
                          std::to_string(size.y) + " указан дважды.";
            return out;
        }
        out.value.push_back(size);
    }
    // Counted after the loop, so a bad or repeated item is reported ahead of too many sizes.
    if (out.value.size() > kMaxCurveSizes) {
        out.message = "Размеры: не больше " + std::to_string(kMaxCurveSizes) + ".";
        return out;
    }
    out.ok = true;
    return out;
}

}  // namespace

CurveParse<std::vector<CurveSize>> ParseCurveSizes(std::string_view text) {
    CurveParse<std::vector<CurveSize>> out = ParseSizes(text);
    if (!out.ok) {
        out.value.clear();
    }
    return out;
}

}  // namespace feldorin
