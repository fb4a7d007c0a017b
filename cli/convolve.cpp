// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/convolve.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "cli/arguments.h"
#include "cli/platform.h"
#include "model/core/storage_error.h"
#include "model/curve/binomial.h"

namespace feldorin::cli {

namespace {

// One cell as read: its value, and the whole number it was written as, if it was.
struct Cell {
    // Absent for an empty CSV cell or a JSON null.
    std::optional<double> value;
    // Set only when the text was digits alone that fit 64 bits. It keeps counts above 2^53 exact,
    // where the double beside it may already be rounded.
    std::optional<std::uint64_t> whole;
};

// Where a message points: "FILE: line 3" or "FILE: row 2".
class Place {
  public:
    Place(const std::string& source, const char* unit) : source_(source), unit_(unit) {}
    void Next() { ++index_; }
    // Throws, so callers go on below it as if the condition they tested cannot hold.
    [[noreturn]] void Fail(const std::string& what) const {
        throw UsageError(source_ + ": " + unit_ + " " + std::to_string(index_) + ": " + what);
    }

  private:
    // A reference, not a copy: the string given to the constructor must outlive the Place, so it
    // must not be a temporary.
    const std::string& source_;
    const char* unit_;
    std::size_t index_ = 1;
};

std::string Quoted(std::string_view text) {
    std::string quoted = "'";
    quoted += text;
    quoted += '\'';
    return quoted;
}

std::optional<std::uint64_t> WholeNumber(std::string_view text) {
    std::uint64_t v = 0;
    // Refuses a sign, a point, an exponent and a space, so "+5", "5.0" and "1e2" are no whole
    // numbers here, while "007" is 7. An empty text is tested apart, because all_of is true of no
    // characters.
    if (text.empty() ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;  // beyond 64 bits
    }
    return v;
}

std::optional<double> Number(std::string_view text) {
    double v = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The whole text must be used up: "12x" stops at the x and is refused, as are a leading space
    // or plus sign. from_chars also reads "inf" and "nan", which the finite test turns away, since
    // one such cell would spoil every sum it enters.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) {
        return std::nullopt;
    }
    return v;
}

// The whole number a cell holds, however written: CSV writes the decimal 0 as "0" and JSON as
// 0.0, and the two must make the same table. Beyond 2^53 only as written, digits only.
std::optional<std::uint64_t> WholeValue(const Cell& cell) {
    constexpr double kExact = 9007199254740992.0;  // 2^53
    // What was written in digits is passed on as it stands, with no detour through the double; a
    // cell without a value has no whole number either.
    if (cell.whole || !cell.value) {
        return cell.whole;
    }
    const double v = *cell.value;
    // The range is tested first, so that the cast is defined. For example 1e2 gives 100 and 0.0
    // gives 0, while 0.5 and -3 give none. Above 2^53 a double can no longer tell neighbouring
    // whole numbers apart.
    if (v >= 0 && v <= kExact && v == std::floor(v)) {
        return static_cast<std::uint64_t>(v);
    }
    return std::nullopt;
}

// Builds the table row by row, checking what both formats must hold.
class TableBuilder {
  public:
    // The header; `place` points at it.
    TableBuilder(const std::vector<std::string>& names, const Place& place, std::string source)
        : source_(std::move(source)) {
        for (std::size_t c = 0; c < names.size(); ++c) {
            const std::string& name = names[c];
            if (name.empty()) {
                place.Fail("column " + std::to_string(c + 1) + " has no name");
            }
            // Such a name would have to be quoted in CSV or escaped in JSON, which the table
            // writers do not do (their own names need neither).
            if (std::any_of(name.begin(), name.end(), [](char ch) {
                    return ch == ',' || ch == '"' || ch == '\\' ||
                           static_cast<unsigned char>(ch) < 0x20;
                })) {
                place.Fail("column " + Quoted(name) +
                           ": a name cannot hold a comma, a quote, a backslash or a control "
                           "character");
            }
            // Counts over the whole header, so the first of two equal names already fails. This
            // also catches a second n, which would otherwise silently take the place of the first
            // in nColumn_.
            if (std::count(names.begin(), names.end(), name) > 1) {
                place.Fail("column '" + name + "' appears twice");
            }
            if (name == "p") {
                place.Fail("a column named p, which the output's own p would repeat");
            }
            if (name == "n") {
                // The position in the file, with n counted. The other names go to the table
                // without n, so for the header "a,n,b" nColumn_ is 1 and b is column 1 of the
                // table, though it is column 2 of the file.
                nColumn_ = c;
            } else {
                table_.names.push_back(name);
            }
        }
        if (nColumn_ == kNone) {
            place.Fail("no column n (the count of occupied cells)");
        }
        table_.columns.resize(table_.names.size());
        table_.constants.resize(table_.names.size());
    }

    // The cells a line of the file must have: the table's columns and n.
    std::size_t Columns() const { return table_.names.size() + 1; }
    std::size_t NColumn() const { return nColumn_; }

    // The row of `n` (absent when its cell, `shown`, is not a whole number) and `cells` (the
    // other columns, in order).
    void Add(std::optional<std::uint64_t> n, std::string_view shown, const std::vector<Cell>& cells,
             const Place& place) {
        if (!n) {
            place.Fail("n " + std::string(shown) + " is not a whole number of cells");
        }
        if (*n > kMaxCells) {
            place.Fail("n = " + std::to_string(*n) + " is more cells than a lattice can have (" +
                       std::to_string(kMaxCells) + ")");
        }
        // Strict ascent rules out duplicates too. It also makes the last n the largest, which
        // Cells() relies on when it takes that n for the size of the lattice.
        if (!table_.ns.empty() && *n <= table_.ns.back()) {
            place.Fail("n = " + std::to_string(*n) + " after n = " +
                       std::to_string(table_.ns.back()) + ": n must ascend, one row for each");
        }
        // Must be read before the push below, after which ns is no longer empty.
        const bool first = table_.ns.empty();
        table_.ns.push_back(*n);
        for (std::size_t c = 0; c < cells.size(); ++c) {
            table_.columns[c].push_back(cells[c].value);
            const std::optional<std::uint64_t> whole = WholeValue(cells[c]);
            std::optional<std::uint64_t>& constant = table_.constants[c];
            // The first row proposes the constant and each later row can only withdraw it. Cells
            // 500, 500.0, 500 keep 500; 0, 0, 0.1 lose it at the third row. An empty cell counts
            // as a difference, and a column whose first cell is empty or not whole has no
            // constant, whatever follows.
            if (first) {
                constant = whole;
            } else if (constant && whole != constant) {
                constant.reset();
            }
        }
    }

    CountTable Finish() {
        // Past this check ns has at least one entry, which Cells() needs to call back() on it.
        if (table_.ns.empty()) {
            throw UsageError(source_ + ": the table has no rows");
        }
        // Moves the table out, so Finish is to be called once, as the builder's last use.
        return std::move(table_);
    }

  private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::string source_;
    CountTable table_;
    std::size_t nColumn_ = kNone;
};

// Gives one field more than there are commas, empty ones included: "1,,3" gives "1", "" and "3",
// and an empty line gives one empty field. Quotes have no special meaning. The fields are views
// into the line and live only as long as its text.
std::vector<std::string_view> Split(std::string_view line) {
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

CountTable ParseCsv(std::string_view text, const std::string& source) {
    // Blank lines are kept, so that the index matches the line numbers of the file. One among the
    // rows is refused below, for its number of cells or, in a table of n alone, for its empty n.
    // The newline that ends the last line starts no further line.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Takes off the carriage return of a CRLF line end, which would otherwise become part of
        // the last name or cell.
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    Place place(source, "line");
    std::vector<std::string> names;
    // front() needs at least one line; ParseCountTable ensures it by refusing a text of nothing
    // but white space.
    for (const std::string_view name : Split(lines.front())) {
        names.emplace_back(name);
    }
    TableBuilder builder(names, place, source);
    std::vector<Cell> cells;
    for (std::size_t l = 1; l < lines.size(); ++l) {
        place.Next();
        const std::vector<std::string_view> fields = Split(lines[l]);
        if (fields.size() != builder.Columns()) {
            place.Fail("expected " + std::to_string(builder.Columns()) + " cells, found " +
                       std::to_string(fields.size()));
        }
        cells.clear();
        for (std::size_t f = 0; f < fields.size(); ++f) {
            const std::string_view field = fields[f];
            // n is left out so that the cells line up with the table's columns, and is handed to
            // Add on its own below. It is read by WholeNumber alone, so an n of "1e2" is refused
            // although another column may hold it.
            if (f == builder.NColumn()) {
                continue;
            }
            if (field.empty()) {
                // An empty cell still takes its place, or the cells after it would slip into the
                // wrong columns.
                cells.push_back({});
                continue;
            }
            const std::optional<double> v = Number(field);
            if (!v) {
                place.Fail("column " + Quoted(names[f]) + ": " + Quoted(field) +
                           " is not a number");
            }
            cells.push_back({v, WholeNumber(field)});
        }
        const std::string_view n = fields[builder.NColumn()];
        builder.Add(WholeNumber(n), Quoted(n), cells, place);
    }
    return builder.Finish();
}

// A JSON table read as the parser meets its parts (its SAX interface), never as a document:
// a document's values are freed with an allocation, so one that fails there (a file too large for
// the memory left) would end the program instead of refusing the file.
class JsonTable {
  public:
    using Json = nlohmann::json;

    explicit JsonTable(const std::string& source) : source_(source), place_(source, "row") {}

    CountTable Finish() {
        // No object was closed, as in "[]", so there were no keys to make a builder from.
        if (!builder_) {
            throw UsageError(source_ + ": the table has no rows");
        }
        return builder_->Finish();
    }

    // A value: at depth 2 a cell of the row, anywhere else out of place.
    bool null() { return Value({}, "null"); }
    bool boolean(bool v) { return Value(std::nullopt, v ? "true" : "false"); }
    bool number_integer(Json::number_integer_t v) {
        // The parser gives negative integers here, so there is no whole number to pass on: such an
        // n is refused, while any other column takes the value.
        return Value(Cell{static_cast<double>(v), std::nullopt}, std::to_string(v));
    }
    bool number_unsigned(Json::number_unsigned_t v) {
        return Value(Cell{static_cast<double>(v), v}, std::to_string(v));
    }
    bool number_float(Json::number_float_t v, const Json::string_t& text) {
        return Value(std::isfinite(v) ? std::optional(Cell{v, std::nullopt}) : std::nullopt, text);
    }
    // The quotes put around the text keep the string "null" distinct from a real null in Value,
    // and show in the message that the cell was a string.
    bool string(Json::string_t& v) { return Value(std::nullopt, '"' + v + '"'); }
    bool binary(Json::binary_t&) { return Value(std::nullopt, "binary"); }

    // Depth is 0 outside the array, 1 between its rows and 2 inside a row. Only the outermost
    // array is accepted; one in place of a row or of a cell is refused.
    bool start_array(std::size_t) {
        if (depth_ != 0) {
            return NotARow();
        }
        ++depth_;
        return true;
    }
    bool end_array() {
        --depth_;
        return true;
    }
    bool start_object(std::size_t) {
        if (depth_ != 1) {
            return NotARow();
        }
        ++depth_;
        // For the first row names_ is still empty, so these start empty and key() lengthens them
        // with each name. For later rows they are cleared at full length, so that nothing carries
        // over from the row before.
        seen_.assign(names_.size(), false);
        cells_.assign(names_.size(), {});
        shown_.assign(names_.size(), {});
        return true;
    }
    bool key(Json::string_t& name) {
        // Until the first row closes there is no builder, and each key read defines a column. From
        // then on the names are fixed, and a key is only looked up, so later rows may give their
        // keys in any order.
        if (!builder_) {
            if (std::find(names_.begin(), names_.end(), name) != names_.end()) {
                place_.Fail("key " + Quoted(name) + " twice");
            }
            names_.push_back(name);
            seen_.push_back(false);
            cells_.emplace_back();
            shown_.emplace_back();
            column_ = names_.size() - 1;
            return true;
        }
        const auto at = std::find(names_.begin(), names_.end(), name);
        if (at == names_.end()) {
            place_.Fail("key " + Quoted(name) + ", which the first row does not have");
        }
        column_ = static_cast<std::size_t>(at - names_.begin());
        if (seen_[column_]) {
            place_.Fail("key " + Quoted(name) + " twice");
        }
        return true;
    }
    bool end_object() {
        --depth_;
        if (!builder_) {
            // The first row's keys are complete only here, so the header checks of TableBuilder
            // run now, and their messages point at row 1.
            builder_.emplace(names_, place_, source_);
        }
        // Unknown and repeated keys were refused as they were read, so a missing one is all that
        // can still differ from the first row.
        for (std::size_t c = 0; c < names_.size(); ++c) {
            if (!seen_[c]) {
                place_.Fail("no key " + Quoted(names_[c]) + ", which the first row has");
            }
        }
        std::vector<Cell> others;
        for (std::size_t c = 0; c < names_.size(); ++c) {
            if (c != builder_->NColumn()) {
                others.push_back(cells_[c]);
            }
        }
        const Cell& n = cells_[builder_->NColumn()];
        // Takes n.whole, not WholeValue, so an n written 100.0 is refused just as it is in CSV.
        builder_->Add(n.whole, shown_[builder_->NColumn()], others, place_);
        place_.Next();
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        throw UsageError(source_ + ": not valid JSON: " + e.what());
    }

  private:
    // A cell (absent when it is not a number, or not one a double holds) written as `text`.
    bool Value(std::optional<Cell> cell, const std::string& text) {
        if (depth_ != 2) {
            return NotARow();
        }
        // Compared by name because the builder, which knows the column of n, does not exist yet
        // during the first row.
        const bool isN = names_[column_] == "n";
        // Null comes without a cell too, and is let through as an empty one. A bad n also passes
        // here and is stored without a whole number, so that Add refuses it with the same message
        // as for CSV, quoting the text kept in shown_.
        if (!cell && !isN && text != "null") {
            place_.Fail("column " + Quoted(names_[column_]) + ": " + text + " is not a number");
        }
        seen_[column_] = true;
        cells_[column_] = cell.value_or(Cell{});
        shown_[column_] = text;
        return true;
    }

    bool NotARow() {
        if (depth_ == 0) {
            throw UsageError(source_ + ": expected a JSON array of rows");
        }
        // At depth 2 a key has just been read, so column_ is the column whose value is an array or
        // object.
        place_.Fail(depth_ == 1 ? "expected an object"
                                : "column " + Quoted(names_[column_]) + ": not a number");
    }

    const std::string& source_;
    Place place_;
    int depth_ = 0;
    std::vector<std::string> names_;       // the first row's keys
    std::optional<TableBuilder> builder_;  // made once the first row's keys are known
    std::size_t column_ = 0;               // of the key just read
    // Of the row being read, by column: whether it has the key, its cell and the cell's text.
    std::vector<bool> seen_;
    std::vector<Cell> cells_;
    std::vector<std::string> shown_;
};

CountTable ParseJson(std::string_view text, const std::string& source) {
    JsonTable table(source);
    // The result needs no check: the handlers return true or throw, and parse_error throws as
    // well, so a failed parse does not reach Finish.
    nlohmann::json::sax_parse(text, &table);
    return table.Finish();
}

// The sum of `weights` times the column's cells from row `first` on; absent where a row of at
// least kBinomialCut of the largest weight has the cell empty.
std::optional<double> WeightedSum(const std::vector<std::optional<double>>& column,
                                  std::size_t first, const std::vector<double>& weights) {
    double largest = 0;
    for (const double w : weights) {
        // By size, not sign, since the weights of a derivative can be negative as well as
        // positive.
        largest = std::max(largest, std::fabs(w));
    }
    CompensatedSum sum;
    for (std::size_t i = 0; i < weights.size(); ++i) {
        // Weight i belongs to row first + i, so the weights must cover consecutive rows that all
        // lie in the table.
        const std::optional<double>& q = column[first + i];
        if (q) {
            sum.Add(weights[i] * *q);
        } else if (std::fabs(weights[i]) >= kBinomialCut * largest) {
            return std::nullopt;
        }
    }
    return sum.Value();
}

}  // namespace

CountTable ParseCountTable(std::string_view text, const std::string& source) {
    const std::size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) {
        throw UsageError(source + ": the table is empty");
    }
    return text[start] == '[' ? ParseJson(text, source) : ParseCsv(text, source);
}

CountTable ReadCountTable(const std::string& path) {
    const bool standardInput = path == "-";
    const std::string source = standardInput ? "standard input" : path;
    // Through the platform's calls, which take the name in UTF-8 on every system.
    const int fd = standardInput ? platform::kStandardInput : platform::OpenForReading(path);
    if (fd < 0) {
        throw UsageError("cannot read '" + path + "': " + platform::ErrorText(errno));
    }
    std::string text;
    const bool read = platform::ReadToEnd(fd, text);
    // Kept before Close, which may change errno.
    const int error = errno;
    if (!standardInput) {
        platform::Close(fd);
    }
    if (!read) {
        throw UsageError("cannot read '" + source + "': " + platform::ErrorText(error));
    }
    return ParseCountTable(text, source);
}

NamedTable Convolve(const CountTable& table, std::span<const double> probabilities,
                    bool derivative) {
    NamedTable out;
    out.names.push_back("p");
    out.names.insert(out.names.end(), table.names.begin(), table.names.end());
    // The names must follow the order in which each row is filled below: p, every column, then the
    // derivatives of those that are not constant.
    if (derivative) {
        for (std::size_t c = 0; c < table.names.size(); ++c) {
            if (!table.constants[c]) {
                out.names.push_back(table.names[c] + "_dp");
            }
        }
    }
    for (const double p : probabilities) {
        const BinomialWindow window = BinomialWeights(table.Cells(), p, derivative);
        const RowWeights rows = WeightsOfRows(window, table.ns);
        if (rows.weight.empty()) {
            throw UsageError("P = " + CsvText(TableCell(p)) +
                             ": no row of the table has a weight that is not negligible (n = " +
                             std::to_string(window.first) + " to " +
                             std::to_string(window.first + window.weight.size() - 1) + " of " +
                             std::to_string(table.Cells()) + "): its rows are too far apart");
        }
        std::vector<TableCell> row{TableCell(p)};
        // Holds the convolved columns only, without the constants.
        std::vector<std::optional<double>> values;
        for (std::size_t c = 0; c < table.names.size(); ++c) {
            if (table.constants[c]) {
                row.emplace_back(*table.constants[c]);
                continue;
            }
            values.push_back(WeightedSum(table.columns[c], rows.first, rows.weight));
            row.push_back(OptionalCell(values.back()));
        }
        if (derivative) {
            // Counts through values, which skips constants, while c counts all columns. With
            // columns samples (constant), a and b, values holds a and b, so at c = 1 v is 0. It
            // must advance for an absent mean too, or the later columns would test the wrong one.
            std::size_t v = 0;
            for (std::size_t c = 0; c < table.names.size(); ++c) {
                if (table.constants[c]) {
                    continue;
                }
                // No derivative of a mean that is not there.
                row.push_back(values[v++] ? OptionalCell(WeightedSum(table.columns[c], rows.first,
                                                                     rows.derivative))
                                          : TableCell());
            }
        }
        out.rows.push_back(std::move(row));
    }
    return out;
}

}  // namespace feldorin::cli
