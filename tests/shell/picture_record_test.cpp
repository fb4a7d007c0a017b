// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/rules/picture_record.h"

#include <gtest/gtest.h>

namespace feldorin {
namespace {

using Op = RecordedOp;
// Short names that keep the op lists in the tables below readable as sequences.
constexpr Op P = Op::Path;
constexpr Op D = Op::Displacement;

struct CommandCase {
    const char* name;
    // In the order they were run, repeats included. The command must keep both order and repeats.
    std::vector<Op> ops;
    // The positions are largest cluster alone, path shown, displacement shown.
    DisplayFlags flags;
    // Pixels a cell. At 1 the command carries no --scale at all.
    std::uint32_t scale;
    const char* tail;  // what follows "... --seed 7"
    // False when the kept ops include a kind that is hidden in the window, since the command would
    // then draw a layer the window does not show.
    bool exact;
};

class RenderCommandTable : public testing::TestWithParam<CommandCase> {};

// The list is cut after the last op whose layer is shown, and nothing before that point is
// dropped. With path, disp, disp and only the path shown, just "path" remains and the command is
// exact. With path, disp and only the displacement shown, the hidden path stays in the list and
// exact is false.
TEST_P(RenderCommandTable, CutsTheOpsAfterTheLastOneShown) {
    const CommandCase& c = GetParam();
    const RenderCommand command = RenderCommandLine({{240, 160, 0.6}, 7, c.ops, c.flags, c.scale});
    // The whole text is compared, so the order of the options and the single spaces between them
    // count. Each non-empty tail therefore starts with its own space.
    EXPECT_EQ(command.text, std::string("feldorin-cli render --size 240x160 --p 0.6 --seed 7") +
                                c.tail + " -o picture.png");
    EXPECT_EQ(command.exact, c.exact);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RenderCommandTable,
    testing::Values(
        CommandCase{"Plain", {}, {}, 1, "", true},
        CommandCase{
            "MaxClusterZoomed", {}, {true, false, false}, 8, " --max-cluster --scale 8", true},
        CommandCase{"PathShown", {P}, {false, true, false}, 1, " --ops path", true},
        CommandCase{"NewPaths", {P, P, P}, {false, true, false}, 1, " --ops path,path,path", true},
        CommandCase{
            "BothShown", {P, D}, {false, true, true}, 2, " --ops path,disp --scale 2", true},
        CommandCase{
            "DisplacementThenPath", {D, P}, {false, true, true}, 1, " --ops disp,path", true},
        CommandCase{"HiddenOpsAfterward", {P, D, D}, {false, true, false}, 1, " --ops path", true},
        CommandCase{"NothingShown", {P, D}, {}, 1, "", true},
        CommandCase{"HiddenPathBeforeTheDisplacement",
                    {P, D},
                    {false, false, true},
                    1,
                    " --ops path,disp",
                    false},
        CommandCase{"HiddenDisplacementBeforeThePath",
                    {D, D, P},
                    {false, true, false},
                    1,
                    " --ops disp,disp,path",
                    false}),
    [](const testing::TestParamInfo<CommandCase>& param) { return param.param.name; });

// The copied command must give the same lattice, so P has to survive the trip through text to the
// last bit.
TEST(RenderCommand, WritesPSoThatItReadsBackTheSame) {
    // 0.1 + 0.2 and 0.30000000000000004 are the same double, one step above 0.3. Printing the
    // usual six digits would read back as 0.3 and fail.
    for (const double p : {0.5, 0.592746, 0.1 + 0.2, 1.0, 0.0, 0.30000000000000004}) {
        // EXPECT_EQ and not EXPECT_DOUBLE_EQ, which would let a few units in the last place pass.
        EXPECT_EQ(std::stod(ExactProbability(p)), p);
    }
    // Reading back alone would also accept a long tail of digits, so the short form is pinned
    // separately.
    EXPECT_EQ(ExactProbability(0.5), "0.5");
}

// Layers follows the display flags in a fixed order, not the order of the ops: the path ran first
// here but is named last.
TEST(PictureTextFields, NameTheLatticeSeedAndLayers) {
    const auto fields = PictureTextFields({{300, 200, 0.55}, 42, {P, D}, {true, true, true}, 4});
    // A vector of pairs, so the order is checked too. The tests below rely on it when they take
    // Layers at index 3 and Scale at index 4.
    const std::vector<std::pair<std::string, std::string>> want{
        {"Size", "300x200"}, {"P", "0.55"},
        {"Seed", "42"},      {"Layers", "max-cluster,displacement,path"},
        {"Scale", "4"},      {"Software", "Фельдорин"}};
    EXPECT_EQ(fields, want);
    // With no flag set, the field names the plain cluster colouring instead of staying empty.
    EXPECT_EQ(PictureTextFields({{300, 200, 0.5}, 1, {}, {}, 1})[3].second, "clusters");
}

struct ColouringCase {
    const char* name;
    DisplayFlags flags;
    bool calm;
    const char* tail;  // what follows "... --seed 7"
    const char* layers;
};

class ColouringRecord : public testing::TestWithParam<ColouringCase> {};

// The calm colouring is named wherever it shows, and only there: with the largest cluster alone
// on show, both colourings give the same pixels.
TEST_P(ColouringRecord, NamedInTheCommandAndTheLayersWhereItShows) {
    const ColouringCase& c = GetParam();
    // Both ops are recorded in each row, so the flags alone decide what is cut. "CalmBare" shows
    // neither layer and loses the whole --ops option.
    PictureRecord record{{240, 160, 0.6}, 7, {P, D}, c.flags, 2};
    // Set by name, because the braces above stop at the scale.
    record.calmColours = c.calm;
    EXPECT_EQ(RenderCommandLine(record).text,
              std::string("feldorin-cli render --size 240x160 --p 0.6 --seed 7") + c.tail +
                  " --scale 2 -o picture.png");
    EXPECT_EQ(PictureTextFields(record)[3],
              std::make_pair(std::string("Layers"), std::string(c.layers)));
}

// In the last row calm is on but the largest cluster stands alone, so neither text mentions calm.
// The hidden path is still in its --ops, as it ran before the displacement, but not in its layers.
INSTANTIATE_TEST_SUITE_P(
    Table, ColouringRecord,
    testing::Values(ColouringCase{"Program",
                                  {false, true, true},
                                  false,
                                  " --ops path,disp",
                                  "clusters,displacement,path"},
                    ColouringCase{"Calm",
                                  {false, true, true},
                                  true,
                                  " --ops path,disp --colours calm",
                                  "calm-clusters,displacement,path"},
                    ColouringCase{"CalmBare", {}, true, " --colours calm", "calm-clusters"},
                    ColouringCase{"CalmUnderTheLargestCluster",
                                  {true, false, true},
                                  true,
                                  " --ops path,disp --max-cluster",
                                  "max-cluster,displacement"}),
    [](const testing::TestParamInfo<ColouringCase>& param) { return param.param.name; });

// Zoomed out, the command and the Scale field say the reduction as a fraction.
TEST(PictureRecord, SaysAReductionAsOneOverN) {
    // The last value, 16, is the reduction. The scale before it stays at 1, and the fraction takes
    // its place in both texts.
    PictureRecord record{{8192, 4000, 0.6}, 9, {P}, {false, true, false}, 1, 16};
    EXPECT_EQ(RenderCommandLine(record).text,
              "feldorin-cli render --size 8192x4000 --p 0.6 --seed 9 --ops path --scale 1/16 -o "
              "picture.png");
    EXPECT_EQ(PictureTextFields(record)[4], (std::pair<std::string, std::string>{"Scale", "1/16"}));
    record.reduction = 64;
    record.flags.maxCluster = true;
    EXPECT_EQ(RenderCommandLine(record).text,
              "feldorin-cli render --size 8192x4000 --p 0.6 --seed 9 --ops path --max-cluster "
              "--scale 1/64 -o picture.png");
    // A reduction of 1 falls back to the whole scale, written "1" and not "1/1".
    record.reduction = 1;
    EXPECT_EQ(PictureTextFields(record)[4].second, "1");
}

struct SeedCase {
    const char* text;
    // Empty when the text must be refused, which keeps a refusal distinct from the valid seed 0.
    std::optional<std::uint32_t> seed;
};

class SeedText : public testing::TestWithParam<SeedCase> {};

TEST_P(SeedText, TakesAnUnsigned32BitDecimal) {
    EXPECT_EQ(ParseSeed(GetParam().text), GetParam().seed);
}

// 4294967295 is 2^32 − 1, the largest seed; one more must be refused, not wrapped to 0, and "-1"
// must not wrap to the top. Blanks around the number are allowed, but "12a" shows that a leading
// number is not enough. The rows have no names, so GoogleTest numbers them by position.
INSTANTIATE_TEST_SUITE_P(Table, SeedText,
                         testing::Values(SeedCase{"0", 0u}, SeedCase{" 1766188800\t", 1766188800u},
                                         SeedCase{"4294967295", 4294967295u},
                                         SeedCase{"4294967296", std::nullopt},
                                         SeedCase{"-1", std::nullopt}, SeedCase{"", std::nullopt},
                                         SeedCase{"12a", std::nullopt},
                                         SeedCase{"1.5", std::nullopt}));

}  // namespace
}  // namespace feldorin
