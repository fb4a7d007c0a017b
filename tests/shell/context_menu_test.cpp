// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/rules/context_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "res/resource_ids.h"

namespace feldorin {
namespace {

// The menu as a person reads it: "-" for the separator, "[x] " before a checked item.
std::vector<std::string> Shown(const std::vector<MenuItem>& items) {
    std::vector<std::string> shown;
    for (const MenuItem& item : items) {
        // An id of 0 alone marks the separator, so its text and check are ignored. A checked item
        // with the text "Путь" becomes "[x] Путь".
        shown.push_back(item.id == 0 ? "-" : (item.checked ? "[x] " : "") + std::string(item.text));
    }
    return shown;
}

TEST(ContextMenuDefinition, HoldsTheSevenCommandsAndTheSeparatorInOrder) {
    std::vector<int> ids;
    for (const MenuItem& item : ContextMenuDefinition()) {
        ids.push_back(item.id);
    }
    EXPECT_EQ(ids, (std::vector<int>{ID_LATTICE_PARAMS, ID_LATTICE_INIT, ID_MAX_CLUSTER, ID_PATH,
                                     ID_NEW_PATH, ID_DISPLACEMENT, 0, ID_ABOUT}));
    // The definition takes no state, so it lists every item, with the three switchable ones
    // checked. ContextMenuItems is what narrows this down to the current state.
    EXPECT_EQ(
        Shown({ContextMenuDefinition().begin(), ContextMenuDefinition().end()}),
        (std::vector<std::string>{"Параметры решетки...", "Инициализировать решетку",
                                  "[x] Оставить максимальный кластер", "[x] Путь",
                                  "Найти новый путь", "[x] Вытеснение", "-", "О программе..."}));
    EXPECT_EQ(kContextMenuTitle, "фикция");
}

// One row of the state table. The name becomes the suffix of the test's name, so it must be unique
// and hold only characters GoogleTest accepts there; shown is the whole expected menu in order, so
// a surplus item fails as surely as a missing one.
struct MenuCase {
    const char* name;
    bool hasLattice;
    DisplayFlags flags;
    std::vector<std::string> shown;
};

class ContextMenuState : public testing::TestWithParam<MenuCase> {};

TEST_P(ContextMenuState, RemovesAndChecksByTheState) {
    const MenuCase& c = GetParam();
    EXPECT_EQ(Shown(ContextMenuItems(c.hasLattice, c.flags)), c.shown);
}

// Without a lattice three entries remain, and the separator still stands between the two commands.
const std::vector<std::string> kWithoutLattice{"Параметры решетки...", "-", "О программе..."};

// With a lattice, each flag is tried alone, then all together, to show that it affects its own
// item. The path flag does more: it checks "Путь" and also brings in "Найти новый путь", so
// PathShown has eight entries where MaxCluster and Displacement have seven. Flags are given in the
// order largest cluster, path, displacement, and swapping two would check the wrong item.
INSTANTIATE_TEST_SUITE_P(
    Table, ContextMenuState,
    testing::Values(
        MenuCase{"NoLattice", false, {}, kWithoutLattice},
        // Flags cannot be on without a lattice, but the rule must still leave nothing behind.
        MenuCase{"NoLatticeFlagsOn", false, {true, true, true}, kWithoutLattice},
        MenuCase{"LatticeFlagsOff",
                 true,
                 {},
                 {"Параметры решетки...", "Инициализировать решетку",
                  "Оставить максимальный кластер", "Путь", "Вытеснение", "-", "О программе..."}},
        MenuCase{
            "MaxCluster",
            true,
            {true, false, false},
            {"Параметры решетки...", "Инициализировать решетку",
             "[x] Оставить максимальный кластер", "Путь", "Вытеснение", "-", "О программе..."}},
        MenuCase{
            "PathShown",
            true,
            {false, true, false},
            {"Параметры решетки...", "Инициализировать решетку", "Оставить максимальный кластер",
             "[x] Путь", "Найти новый путь", "Вытеснение", "-", "О программе..."}},
        MenuCase{
            "Displacement",
            true,
            {false, false, true},
            {"Параметры решетки...", "Инициализировать решетку", "Оставить максимальный кластер",
             "Путь", "[x] Вытеснение", "-", "О программе..."}},
        MenuCase{"AllOn",
                 true,
                 {true, true, true},
                 {"Параметры решетки...", "Инициализировать решетку",
                  "[x] Оставить максимальный кластер", "[x] Путь", "Найти новый путь",
                  "[x] Вытеснение", "-", "О программе..."}}),
    [](const testing::TestParamInfo<MenuCase>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace feldorin
