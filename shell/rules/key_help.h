// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <string_view>

namespace feldorin {

// One line of the keys box: the keys or mouse action, and what it does, in Russian.
struct KeyHelpLine {
    std::string_view keys;
    std::string_view action;
};

// The window's commands outside the context menu, in the order the box (F1) lists them.
inline constexpr std::array kKeyHelp{
    KeyHelpLine{"Ctrl+= или Ctrl++", "увеличить"},
    KeyHelpLine{"Ctrl+-", "уменьшить"},
    KeyHelpLine{"Ctrl+колесо мыши", "увеличить или уменьшить у указателя"},
    KeyHelpLine{"Ctrl+0", "одна клетка на пиксель"},
    KeyHelpLine{"F", "вся решетка в окне"},
    KeyHelpLine{"левая кнопка мыши", "перетащить изображение"},
    KeyHelpLine{"стрелки", "сдвинуть изображение на десятую часть окна"},
    KeyHelpLine{"Ctrl+S", "сохранить изображение в файл PNG"},
    KeyHelpLine{"Ctrl+C", "скопировать изображение"},
    KeyHelpLine{"Ctrl+Shift+C", "скопировать команду feldorin-cli для этого изображения"},
    KeyHelpLine{"Ctrl+R", "новая решетка из заданного зерна"},
    KeyHelpLine{"Esc", "прервать долгий поиск пути или вытеснение"},
    KeyHelpLine{"F1", "этот список"},
    KeyHelpLine{"F2", "открыть или закрыть панель"},
};

inline constexpr std::string_view kKeyHelpTitle = "Клавиши";

}  // namespace feldorin
