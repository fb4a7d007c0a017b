// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/rules/context_menu.h"

#include <algorithm>
#include <array>

#include "res/resource_ids.h"

namespace feldorin {

namespace {

// Derives the right-click menu from one constant table. ContextMenuItems copies the table, removes
// by id what the state does not allow and then sets the marks from the display flags. Removal
// keeps the order of the rest, so the table's order is the order shown.
constexpr std::array<MenuItem, 8> kDefinition{{
    {ID_LATTICE_PARAMS, "Параметры решетки...", false},
    {ID_LATTICE_INIT, "Инициализировать решетку", false},
    {ID_MAX_CLUSTER, "Оставить максимальный кластер", true},
    {ID_PATH, "Путь", true},
    {ID_NEW_PATH, "Найти новый путь", false},
    {ID_DISPLACEMENT, "Вытеснение", true},
    {0, {}, false},
    {ID_ABOUT, "О программе...", false},
}};

// An id that is not there is no error, so items may be removed twice or in any order.
void Remove(std::vector<MenuItem>& items, int id) {
    std::erase_if(items, [id](const MenuItem& item) { return item.id == id; });
}

// Writes false as well as true, since the table lists its checkable items as checked.
void Check(std::vector<MenuItem>& items, int id, bool checked) {
    for (MenuItem& item : items) {
        if (item.id == id) {
            item.checked = checked;
        }
    }
}

}  // namespace

std::span<const MenuItem> ContextMenuDefinition() {
    return kDefinition;
}

std::vector<MenuItem> ContextMenuItems(bool hasLattice, DisplayFlags flags) {
    // The copied items still view the table's string literals, so their text stays valid after the
    // vector is gone.
    std::vector<MenuItem> items(kDefinition.begin(), kDefinition.end());
    if (!hasLattice) {
        for (const int id :
             {ID_LATTICE_INIT, ID_MAX_CLUSTER, ID_PATH, ID_NEW_PATH, ID_DISPLACEMENT}) {
            Remove(items, id);
        }
    }
    // The marks are set from the flags whether or not their items are still there; without a
    // lattice there is nothing left to mark.
    Check(items, ID_MAX_CLUSTER, flags.maxCluster);
    Check(items, ID_PATH, flags.path);
    if (!flags.path) {
        // Without a lattice this item has already gone, and the call then changes nothing.
        Remove(items, ID_NEW_PATH);
    }
    Check(items, ID_DISPLACEMENT, flags.displacement);
    return items;
}

}  // namespace feldorin
