// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Identifiers of the program's resources and commands. The context menu's command ids are the
// values its handlers are keyed on; the control ids name the parameters dialog's fields.
namespace feldorin {

inline constexpr int IDI_MAIN = 101;
inline constexpr int IDD_LATTICE_PARAMS = 103;
inline constexpr int IDR_CONTEXT_MENU = 104;
inline constexpr int IDD_ABOUTBOX = 105;

inline constexpr int IDC_SIZE_Y = 1001;
inline constexpr int IDC_SIZE_X = 1002;
inline constexpr int IDC_PROBABILITY = 1003;

inline constexpr int ID_LATTICE_PARAMS = 40001;
inline constexpr int ID_ABOUT = 40002;
inline constexpr int ID_LATTICE_INIT = 40003;
inline constexpr int ID_MAX_CLUSTER = 40004;
inline constexpr int ID_PATH = 40005;
inline constexpr int ID_NEW_PATH = 40006;
inline constexpr int ID_DISPLACEMENT = 40007;

}  // namespace feldorin
