// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/app_icon.h"

// The resources live in a static library, so they are registered by hand; outside any namespace,
// as the registration requires.
static void RegisterResources() {
    Q_INIT_RESOURCE(feldorin);
}

QIcon AppIcon() {
    static const bool registered = (RegisterResources(), true);
    (void)registered;
    QIcon icon;
    icon.addFile(QStringLiteral(":/icons/feldorin-16.png"), QSize(16, 16));
    icon.addFile(QStringLiteral(":/icons/feldorin-32.png"), QSize(32, 32));
    return icon;
}
