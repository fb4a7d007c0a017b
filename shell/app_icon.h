// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>

// IDI_MAIN: the program's icon, its 16 × 16 and 32 × 32 images.
QIcon AppIcon();
