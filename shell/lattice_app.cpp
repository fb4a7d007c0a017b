// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/lattice_app.h"

#include "shell/lattice_frame.h"

CLatticeApp::CLatticeApp(int& argc, char** argv) : QApplication(argc, argv) {}

bool CLatticeApp::InitInstance() {
    m_pMainFrame = new CLatticeFrame(m_state);
    m_pMainFrame->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_pMainFrame, &QObject::destroyed, this, [this] { m_pMainFrame = nullptr; });
    m_pMainFrame->showNormal();
    return true;
}
