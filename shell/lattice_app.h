// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QApplication>

#include "model/core/simulation_state.h"

class CLatticeFrame;

// The application object, one per run. Its name is the executable's base name, "feldorin", and
// captions every message box. Qt's own texts are in Russian (Qt's translation qtbase_ru, loaded
// from Qt's translations folder whatever the system's language). It holds the program-wide
// SimulationState, which the main window releases when it is destroyed.
class CLatticeApp : public QApplication {
    Q_OBJECT

  public:
    CLatticeApp(int& argc, char** argv);

    // Creates the main window and shows it in its normal state, whatever state the program was
    // started with. The window deletes itself when closed, and the last window closed ends the
    // message loop.
    bool InitInstance();

    CLatticeFrame* MainFrame() const { return m_pMainFrame; }
    feldorin::SimulationState& State() { return m_state; }

  private:
    feldorin::SimulationState m_state;
    CLatticeFrame* m_pMainFrame = nullptr;
};
