// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "picture/compose_image.h"

namespace feldorin {

// One entry of the context menu; id 0 is the separator.
struct MenuItem {
    int id = 0;
    std::string_view text;
    bool checked = false;

    bool operator==(const MenuItem&) const = default;
};

// The menu's own title, which is never shown: only its items appear.
inline constexpr std::string_view kContextMenuTitle = "фикция";

// Menu IDR_CONTEXT_MENU as the program defines it, top to bottom: the parameters, initialise,
// largest cluster (checkable), path (checkable), new path, displacement (checkable) items, a
// separator and the About item, each checkable one with its check mark.
std::span<const MenuItem> ContextMenuDefinition();

// The menu a right-click shows: the definition with what the state does not allow removed (never
// greyed) and each check mark telling its display flag. Without a lattice only the parameters
// item, the separator and the About item remain; "Найти новый путь" only while the path is shown.
std::vector<MenuItem> ContextMenuItems(bool hasLattice, DisplayFlags flags);

}  // namespace feldorin
