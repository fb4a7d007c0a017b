// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/lattice_app.h"

// Starts the application and runs its event loop, or exits with 1 when InitInstance fails.
int main(int argc, char** argv) {
    CLatticeApp app(argc, argv);
    if (!app.InitInstance()) {
        return 1;
    }
    return app.exec();
}
