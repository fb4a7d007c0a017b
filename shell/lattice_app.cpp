// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/lattice_app.h"

#include <QLibraryInfo>
#include <QTranslator>

#include "shell/lattice_frame.h"

CLatticeApp::CLatticeApp(int& argc, char** argv) : QApplication(argc, argv) {
    // Qt's own texts (the file dialog's "Look in", "Save", "Cancel") in Russian like the rest,
    // whatever the system's language. Without the translations installed they stay in English.
    auto* translator = new QTranslator(this);
    if (translator->load(QStringLiteral("qtbase_ru"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        installTranslator(translator);
    } else {
        delete translator;
    }
}

bool CLatticeApp::InitInstance() {
    m_pMainFrame = new CLatticeFrame(m_state);
    m_pMainFrame->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_pMainFrame, &QObject::destroyed, this, [this] { m_pMainFrame = nullptr; });
    m_pMainFrame->showNormal();
    return true;
}
