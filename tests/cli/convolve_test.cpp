// SPDX-License-Identifier: GPL-3.0-or-later
// convolve: a table by the count of occupied cells of a lattice of N = 4 cells, written by hand,
// turned into the table by P, against sums worked out by hand; the same from CSV and JSON; a
// table of every other n; empty cells; and every bad input refused with one line.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/cli/run_cli.h"

namespace feldorin::test {
namespace {

// The by-count table of a lattice of 4 cells. `samples` is one whole number throughout and stays
// one; `largest_size` is whole on every row but varies, so it is convolved (its mean is 4 P);
// `other_size` has no mean at n = 4.
const std::string kTable =
    "n,samples,spanning,largest_size,other_size,spanning_se,occupation\n"
    "0,10,0,0,0,0,0\n"
    "1,10,0,1,1,0,0.25\n"
    "2,10,0.5,2,1.5,0.5,0.5\n"
    "3,10,1,3,1,0,0.75\n"
    "4,10,1,4,,0,1\n";

// The same as JSON, as `curve --format json` writes a table.
const std::string kTableJson = R"([
  {"n": 0, "samples": 10, "spanning": 0.0, "largest_size": 0, "other_size": 0.0,
   "spanning_se": 0.0, "occupation": 0.0},
  {"n": 1, "samples": 10, "spanning": 0.0, "largest_size": 1, "other_size": 1.0,
   "spanning_se": 0.0, "occupation": 0.25},
  {"n": 2, "samples": 10, "spanning": 0.5, "largest_size": 2, "other_size": 1.5,
   "spanning_se": 0.5, "occupation": 0.5},
  {"n": 3, "samples": 10, "spanning": 1.0, "largest_size": 3, "other_size": 1.0,
   "spanning_se": 0.0, "occupation": 0.75},
  {"n": 4, "samples": 10, "spanning": 1.0, "largest_size": 4, "other_size": null,
   "spanning_se": 0.0, "occupation": 1.0}
])";

const std::string kHeader = "p,samples,spanning,largest_size,other_size,spanning_se,occupation";
const std::string kDerivativeHeader =
    kHeader + ",spanning_dp,largest_size_dp,other_size_dp,spanning_se_dp,occupation_dp";

// A table file in a directory of its own.
class TableFile {
  public:
    explicit TableFile(const std::string& text, const std::string& name = "table")
        : path_(dir_.File(name)) {
        WriteFile(path_, text);
    }
    const std::string& Path() const { return path_; }

  private:
    TempDir dir_;
    std::string path_;
};

CliResult Convolve(const std::string& table, std::vector<std::string> args) {
    const TableFile file(table);
    args.insert(args.begin(), {"convolve", file.Path()});
    return RunCli(args);
}

// An empty cell among the expected values (no column of the tables here is negative).
constexpr double kEmpty = -1;

// The expected row: p's text, then each column's value.
struct Expected {
    std::string p;
    std::vector<double> values;
};

void ExpectRows(const std::string& out, const std::string& header,
                const std::vector<Expected>& expected) {
    const std::vector<CsvRow> rows = ParseCsv(out, header);
    ASSERT_EQ(rows.size(), expected.size()) << out;
    const std::vector<std::string> names = Fields(header);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        SCOPED_TRACE("p = " + expected[r].p);
        EXPECT_EQ(rows[r].at("p"), expected[r].p);
        ASSERT_EQ(expected[r].values.size(), names.size() - 1);
        for (std::size_t c = 1; c < names.size(); ++c) {
            SCOPED_TRACE(names[c]);
            const std::string& text = rows[r].at(names[c]);
            const double value = expected[r].values[c - 1];
            if (value == kEmpty) {
                EXPECT_EQ(text, "");
            } else {
                ASSERT_NE(text, "");
                EXPECT_NEAR(std::stod(text), value, 1e-14);
            }
        }
    }
}

// By hand: at P = 1/4 the weights of n = 0 to 4 are 81, 108, 54, 12, 1 over 256, at P = 1/2
// 1, 4, 6, 4, 1 over 16; at P = 0 and 1 all of it on n = 0 and n = 4. Where n = 4 weighs,
// other_size has no mean.
TEST(Convolve, TheBinomialSumsOfEveryColumn) {
    const CliResult run = Convolve(kTable, {"--p", "0,0.25,0.5,1"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    ExpectRows(run.out, kHeader,
               {{"0", {10, 0, 0, 0, 0, 0}},
                {"0.25", {10, 40.0 / 256, 1, kEmpty, 27.0 / 256, 0.25}},
                {"0.5", {10, 0.5, 2, kEmpty, 3.0 / 16, 0.5}},
                {"1", {10, 1, 4, kEmpty, 0, 1}}});
    // samples is written as the whole number it is.
    EXPECT_NE(run.out.find("\n0.25,10,"), std::string::npos) << run.out;
}

// The derivative weights w_n (n − N P) / (P (1 − P)): at P = 1/4, −81, 0, 54, 24, 3 over 48; at
// P = 1/2, −1/2, −1, 0, 1, 1/2; at P = 0 the one-sided −4, 4 on n = 0 and 1, at P = 1 on n = 3
// and 4. samples, constant, has none.
TEST(Convolve, DerivativesAfterTheColumns) {
    const CliResult run = Convolve(kTable, {"--p", "0,0.25,0.5,1", "--derivative"});
    ASSERT_EQ(run.status, 0) << run.err;
    ExpectRows(
        run.out, kDerivativeHeader,
        {{"0", {10, 0, 0, 0, 0, 0, 0, 4, 4, 0, 1}},
         {"0.25", {10, 40.0 / 256, 1, kEmpty, 27.0 / 256, 0.25, 1.125, 4, kEmpty, 0.5625, 1}},
         {"0.5", {10, 0.5, 2, kEmpty, 3.0 / 16, 0.5, 1.5, 4, kEmpty, 0, 1}},
         {"1", {10, 1, 4, kEmpty, 0, 1, 0, 4, kEmpty, 0, 1}}});
}

// Rows of n = 0, 2, 4 only: their weights normalised to sum 1, at P = 1/2 1, 6, 1 over 8 with
// derivative weights −1, 0, 1; at P = 1/4 81, 54, 1 over 136, and the derivative is that of
// (Q_0 w_0 + Q_2 w_2 + Q_4 w_4) / (w_0 + w_2 + w_4) worked out with fractions.
TEST(Convolve, EveryOtherRowNormalised) {
    const std::string table =
        "n,spanning,largest_size\n"
        "0,0,0\n"
        "2,0.5,2\n"
        "4,1,4\n";
    const CliResult run = Convolve(table, {"--p", "0.25,0.5", "--derivative"});
    ASSERT_EQ(run.status, 0) << run.err;
    ExpectRows(
        run.out, "p,spanning,largest_size,spanning_dp,largest_size_dp",
        {{"0.25", {7.0 / 34, 14.0 / 17, 396.0 / 289, 1584.0 / 289}}, {"0.5", {0.5, 2, 1, 4}}});
}

TEST(Convolve, CsvAndJsonTablesGiveTheSameBytes) {
    for (const char* format : {"csv", "json"}) {
        SCOPED_TRACE(format);
        const std::vector<std::string> args = {"--p", "0:1:0.125", "--derivative", "--format",
                                               format};
        const CliResult csv = Convolve(kTable, args);
        const CliResult json = Convolve(kTableJson, args);
        ASSERT_EQ(csv.status, 0) << csv.err;
        ASSERT_EQ(json.status, 0) << json.err;
        EXPECT_EQ(csv.out, json.out);
    }
}

// A whole number is one by value: CSV writes a decimal 0 as "0", JSON as 0.0, and both are a
// constant column, written as it is and without a derivative.
TEST(Convolve, ConstantWholeColumnsAlikeInBothFormats) {
    const std::string csv = "n,zero,one,half\n0,0,1,0.5\n1,0,1,0.5\n";
    const std::string json = R"([{"n": 0, "zero": 0.0, "one": 1, "half": 0.5},
                                 {"n": 1, "zero": -0.0, "one": 1e0, "half": 0.5}])";
    for (const std::string& table : {csv, json}) {
        const CliResult run = Convolve(table, {"--p", "0.5", "--derivative"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "p,zero,one,half,half_dp\n0.5,0,1,0.5,0\n");
    }
}

// What curve --by-count writes, in either format, is what convolve reads: p and then its columns
// but n, samples as it was.
TEST(Convolve, TakesCurvesTableByCount) {
    std::string outputs[2];
    for (const int json : {0, 1}) {
        TempDir dir;
        const std::string table = dir.File("by-count");
        const CliResult curve =
            RunCli({"curve", "--size", "4x3", "--by-count", "5", "--samples", "30", "--seed", "1",
                    "--format", json ? "json" : "csv", "-o", table});
        ASSERT_EQ(curve.status, 0) << curve.err;
        const CliResult run =
            RunCli({"convolve", table, "--p", "0:1:0.25", "--derivative", "-o", dir.File("out")});
        ASSERT_EQ(run.status, 0) << run.err;
        outputs[json] = ReadFile(dir.File("out"));
        if (!json) {
            const std::string text = ReadFile(table);
            const std::string header = text.substr(0, text.find('\n'));
            ASSERT_EQ(header.rfind("n,samples,", 0), 0u) << header;
            const std::string convolved = outputs[json].substr(0, outputs[json].find('\n'));
            EXPECT_EQ(convolved.rfind("p," + header.substr(2) + ",", 0), 0u) << convolved;
            EXPECT_NE(outputs[json].find("\n0.5,30,"), std::string::npos) << outputs[json];
        }
    }
    EXPECT_EQ(outputs[0], outputs[1]);
}

// The curve by count at every n, convolved, against curve --p of the same samples: each sample's
// lattice at P is the one of its n smallest draws, n binomial about N·P, so the two estimate the
// same means, and with the same samples they differ by far less than a standard error.
TEST(Convolve, ByCountAtEveryNIsTheCurveByPWithinItsErrors) {
    TempDir dir;
    const std::string table = dir.File("by-count");
    const std::vector<std::string> common = {"--size", "9x11", "--samples",  "3000",
                                             "--seed", "17",   "--boundary", "periodic"};
    std::vector<std::string> byCount = {"curve", "--by-count", "1", "-o", table};
    byCount.insert(byCount.end(), common.begin(), common.end());
    ASSERT_EQ(RunCli(byCount).status, 0);
    const std::string ps = "0.4,0.55,0.5927,0.65,0.8";
    const CliResult convolved = RunCli({"convolve", table, "--p", ps});
    ASSERT_EQ(convolved.status, 0) << convolved.err;
    std::vector<std::string> byP = {"curve", "--p", ps};
    byP.insert(byP.end(), common.begin(), common.end());
    const CliResult canonical = RunCli(byP);
    ASSERT_EQ(canonical.status, 0) << canonical.err;
    const std::string header = canonical.out.substr(0, canonical.out.find('\n'));
    const std::vector<CsvRow> expected = ParseCsv(canonical.out, header);
    const std::string convolvedHeader = convolved.out.substr(0, convolved.out.find('\n'));
    const std::vector<CsvRow> rows = ParseCsv(convolved.out, convolvedHeader);
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t r = 0; r < rows.size(); ++r) {
        EXPECT_EQ(rows[r].at("p"), expected[r].at("p"));
        for (const char* column : {"spanning", "any_spanning", "largest_fraction",
                                   "largest_fraction_sq", "clusters_per_cell", "wrapping_y",
                                   "wrapping_either", "wrapping_both", "wrapping_x_only"}) {
            // Their difference's error is at most the sum of theirs (the convolved `_se` a bound
            // of its own). Near 0 and 1 a fraction's errors, from counts of a few samples, are far
            // too small: there the binomial error of the convolved fraction stands in.
            const std::string name = column, se = name + "_se";
            const double q = std::stod(rows[r].at(column));
            const bool fraction =
                name.find("_fraction") == std::string::npos && name != "clusters_per_cell";
            const double bound = std::stod(expected[r].at(se)) + std::stod(rows[r].at(se)) +
                                 (fraction ? std::sqrt(q * (1 - q) / 3000) : 0.0);
            EXPECT_NEAR(std::stod(rows[r].at(column)), std::stod(expected[r].at(column)),
                        3 * bound + 1e-12)
                << column << " at P " << rows[r].at("p");
        }
        // The mean of n/N over the binomial weights is P itself.
        EXPECT_NEAR(std::stod(rows[r].at("occupation")), std::stod(rows[r].at("p")), 1e-12);
    }
}

TEST(Convolve, JsonKeepsTheKindsOfCells) {
    const CliResult run = Convolve(kTable, {"--p", "0.5", "--format", "json"});
    ASSERT_EQ(run.status, 0) << run.err;
    const OrderedJson rows = OrderedJson::parse(run.out);
    ASSERT_EQ(rows.size(), 1u);
    const OrderedJson& row = rows[0];
    std::vector<std::string> keys;
    for (const auto& item : row.items()) {
        keys.push_back(item.key());
    }
    EXPECT_EQ(keys, Fields(kHeader));
    EXPECT_TRUE(row["samples"].is_number_unsigned());
    EXPECT_EQ(row["samples"], 10);
    EXPECT_TRUE(row["largest_size"].is_number_float());
    EXPECT_TRUE(row["other_size"].is_null());
    EXPECT_EQ(row["p"], 0.5);
}

// A row weighs where its weight is at least 10^-18 of the largest: at P = 10^-30 on a lattice
// of 10^9 cells n = 1 weighs 10^-21 of n = 0, so its empty cell does not empty the mean, though
// its derivative weight, 10^9, empties the derivative.
TEST(Convolve, EmptyCellsOfRowsThatDoNotWeighAreLeftOut) {
    const std::string table =
        "n,q\n"
        "0,0.5\n"
        "1,\n"
        "2,0.25\n"
        "1000000000,1\n";
    const CliResult run = Convolve(table, {"--p", "1e-30", "--derivative"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "p,q,q_dp\n1e-30,0.5,\n");
}

TEST(Convolve, OutputFileAndStandardOutputAlike) {
    TempDir dir;
    const TableFile file(kTable);
    const std::string out = dir.File("curve.csv");
    const std::vector<std::string> args = {"convolve", file.Path(), "--p", "0.3,0.7"};
    const CliResult plain = RunCli(args);
    std::vector<std::string> toFile = args;
    toFile.insert(toFile.end(), {"-o", out});
    const CliResult written = RunCli(toFile);
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(written.status, 0) << written.err;
    EXPECT_EQ(written.out, "");
    EXPECT_EQ(ReadFile(out), plain.out);
}

TEST(Convolve, HelpSaysWhatAConvolvedErrorIs) {
    const CliResult run = RunCli({"convolve", "--help"});
    EXPECT_EQ(run.status, 0);
    for (const char* mention : {"--p", "--derivative", "--format", "--output", "_dp", "upper bound",
                                "Cauchy-Schwarz", "normalised"}) {
        EXPECT_NE(run.out.find(mention), std::string::npos) << mention << " in\n" << run.out;
    }
}

struct BadTable {
    const char* name;
    std::string table;  // the file's content
    std::vector<std::string> args;
    std::string message;  // a part of the one line; "@" stands for the table file's path
};

void PrintTo(const BadTable& c, std::ostream* os) {
    *os << c.name;
}

class ConvolveRefused : public testing::TestWithParam<BadTable> {};

// One line, exit status 2, nothing on standard output and no output file.
TEST_P(ConvolveRefused, WithOneLineAndNoOutput) {
    const BadTable& c = GetParam();
    const TableFile file(c.table);
    TempDir dir;
    std::vector<std::string> args = {"convolve"};
    for (const std::string& a : c.args) {
        args.push_back(a == "@" ? file.Path() : a);
    }
    args.insert(args.end(), {"-o", dir.File("out")});
    const CliResult run = RunCli(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
    std::string message = c.message;
    if (const std::size_t at = message.find('@'); at != std::string::npos) {
        message.replace(at, 1, file.Path());
    }
    EXPECT_EQ(run.err.rfind("feldorin-cli: error: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
    EXPECT_EQ(dir.Names(), std::vector<std::string>{});
}

const std::vector<std::string> kHalf = {"@", "--p", "0.5"};

INSTANTIATE_TEST_SUITE_P(
    Tables, ConvolveRefused,
    testing::Values(
        BadTable{"NoSuchFile",
                 "",
                 {"/nonexistent-directory/t.csv", "--p", "0.5"},
                 "cannot read '/nonexistent-directory/t.csv': No such file or directory"},
        BadTable{"ADirectory", "", {"/tmp", "--p", "0.5"}, "cannot read '/tmp': Is a directory"},
        BadTable{"EmptyFile", "", kHalf, "@: the table is empty"},
        BadTable{
            "StandardInputEmpty", "", {"-", "--p", "0.5"}, "standard input: the table is empty"},
        BadTable{"HeaderOnly", "n,spanning\n", kHalf, "@: the table has no rows"},
        BadTable{"EmptyJsonArray", " [ ]\n", kHalf, "@: the table has no rows"},
        BadTable{"TooManyCells", "n,a\n0,1\n1,2,3\n", kHalf,
                 "@: line 3: expected 2 cells, found 3"},
        BadTable{"TooFewCells", "n,a,b\n0,1,2\n1,2\n", kHalf,
                 "@: line 3: expected 3 cells, found 2"},
        BadTable{"NotANumber", "n,a\n0,1\n1,0.5x\n", kHalf,
                 "@: line 3: column 'a': '0.5x' is not a number"},
        BadTable{"NotFinite", "n,a\n0,nan\n", kHalf,
                 "@: line 2: column 'a': 'nan' is not a number"},
        BadTable{"NoColumnN", "count,a\n0,1\n", kHalf, "@: line 1: no column n"},
        BadTable{"NotWhole", "n,a\n0,1\n1.5,2\n", kHalf,
                 "@: line 3: n '1.5' is not a whole number of cells"},
        BadTable{"Negative", "n,a\n-1,1\n", kHalf, "@: line 2: n '-1' is not a whole number"},
        BadTable{"EmptyN", "n,a\n,1\n", kHalf, "@: line 2: n '' is not a whole number"},
        BadTable{"Descending", "n,a\n0,1\n2,2\n1,3\n", kHalf,
                 "@: line 4: n = 1 after n = 2: n must ascend, one row for each"},
        BadTable{"Repeated", "n,a\n0,1\n1,2\n1,3\n", kHalf, "@: line 4: n = 1 after n = 1"},
        BadTable{"MoreCellsThanALattice", "n,a\n0,1\n4294967296,2\n", kHalf,
                 "@: line 3: n = 4294967296 is more cells than a lattice can have"},
        BadTable{"ColumnTwice", "n,a,a\n0,1,2\n", kHalf, "@: line 1: column 'a' appears twice"},
        BadTable{"ColumnP", "n,p\n0,1\n", kHalf, "@: line 1: a column named p"},
        BadTable{"ColumnWithoutName", "n,,a\n0,1,2\n", kHalf, "@: line 1: column 2 has no name"},
        BadTable{"NameWithAQuote", "n,\"a\"\n0,1\n", kHalf,
                 "@: line 1: column '\"a\"': a name cannot hold a comma, a quote"},
        BadTable{"JsonNameWithAComma", R"([{"n": 0, "a,b": 1}])", kHalf,
                 "@: row 1: column 'a,b': a name cannot hold a comma"},
        BadTable{"JsonNameWithABackslash", R"([{"n": 0, "a\\b": 1}])", kHalf,
                 "@: row 1: column 'a\\b': a name cannot"},
        BadTable{"JsonBroken", "[{\"n\": 0,", kHalf, "@: not valid JSON: "},
        BadTable{"JsonNotRows", "[1, 2]", kHalf, "@: row 1: expected an object"},
        BadTable{"JsonOtherKeys", R"([{"n": 0, "a": 1}, {"n": 1, "b": 2}])", kHalf,
                 "@: row 2: key 'b', which the first row does not have"},
        BadTable{"JsonKeyMissing", R"([{"n": 0, "a": 1}, {"n": 1}])", kHalf,
                 "@: row 2: no key 'a', which the first row has"},
        BadTable{"JsonMoreKeys", R"([{"n": 0, "a": 1}, {"n": 1, "a": 2, "b": 3}])", kHalf,
                 "@: row 2: key 'b', which the first row does not have"},
        BadTable{"JsonKeyTwice", R"([{"n": 0, "a": 1}, {"n": 1, "a": 2, "a": 3}])", kHalf,
                 "@: row 2: key 'a' twice"},
        BadTable{"JsonNested", R"([{"n": 0, "a": [1]}])", kHalf,
                 "@: row 1: column 'a': not a number"},
        BadTable{"JsonTooLarge", R"([{"n": 0, "a": 1e400}])", kHalf,
                 "number overflow parsing '1e400'"},
        BadTable{"JsonNNull", R"([{"n": null, "a": 1}])", kHalf,
                 "@: row 1: n null is not a whole number"},
        BadTable{"JsonNotANumber", R"([{"n": 0, "a": 1}, {"n": 1, "a": "x"}])", kHalf,
                 "@: row 2: column 'a': \"x\" is not a number"},
        BadTable{"JsonNotWhole", R"([{"n": 0.5, "a": 1}])", kHalf,
                 "@: row 1: n 0.5 is not a whole number"},
        // Rows a million cells apart, and the weights at P = 1/2 within 4552 of n = 500000.
        BadTable{"RowsTooFarApart", "n,a\n0,0\n1000000,1\n", kHalf,
                 "P = 0.5: no row of the table has a weight that is not negligible (n = 495448 to "
                 "504552 of 1000000)"}));

INSTANTIATE_TEST_SUITE_P(
    Arguments, ConvolveRefused,
    testing::Values(
        BadTable{"PAboveOne", kTable, {"@", "--p", "1.5"}, "--p '1.5': P must be a decimal"},
        BadTable{"PBelowZero", kTable, {"@", "--p", "0.2,-0.1"}, "--p '-0.1'"},
        BadTable{"PRange", kTable, {"@", "--p", "0.5:1.5:0.1"}, "FROM and TO must lie from 0 to 1"},
        BadTable{"NoP", kTable, {"@"}, "--p is required"},
        BadTable{"NoFile", kTable, {"--p", "0.5"}, "FILE is required"},
        BadTable{"Format", kTable, {"@", "--p", "0.5", "--format", "xml"}, "--format"}));

}  // namespace
}  // namespace feldorin::test
