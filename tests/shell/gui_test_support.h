// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QApplication>
#include <QMenu>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

#include "shell/lattice_frame.h"

namespace feldorin::test {

// Runs `act` on the first widget `find` returns, polling from the event loop, so that a test can
// answer a modal dialog, message box or popup menu that is about to block it. Gives up after a
// few seconds; `done` (when given) tells whether `act` ran.
void WhenShown(std::function<QWidget*()> find, std::function<void(QWidget*)> act,
               std::shared_ptr<bool> done = nullptr);

// Stops every poll that has not found its widget, so that none outlives its test.
void CancelPending();

// The active modal widget if it is a T.
template <class T>
void WhenModal(std::function<void(T*)> act, std::shared_ptr<bool> done = nullptr) {
    WhenShown([] { return qobject_cast<T*>(QApplication::activeModalWidget()); },
              [act](QWidget* w) { act(static_cast<T*>(w)); }, std::move(done));
}

// The context menu's items as a person reads them, for RightClickAndChoose.
inline const QString kParams = QStringLiteral("Параметры решетки...");
inline const QString kInit = QStringLiteral("Инициализировать решетку");
inline const QString kMaxCluster = QStringLiteral("Оставить максимальный кластер");
inline const QString kPath = QStringLiteral("Путь");
inline const QString kNewPath = QStringLiteral("Найти новый путь");
inline const QString kDisplacement = QStringLiteral("Вытеснение");
inline const QString kAbout = QStringLiteral("О программе...");

// The popup menu as a person reads it: "-" for a separator, "[x] " before a checked item.
QStringList MenuTexts(const QMenu* menu);

// What a right-click showed, and where.
struct MenuSeen {
    bool shown = false;
    QStringList texts;
    QPoint topLeft;
};

// Presses the right button at `point` of the frame and, in the menu that opens, clicks the item
// `choice` with the left button (an empty choice closes the menu without choosing). An answer to a
// dialog the choice opens is queued with WhenModal before the call.
MenuSeen RightClickAndChoose(CLatticeFrame& frame, const QString& choice,
                             QPoint point = QPoint(20, 20));

// Chooses "Параметры решетки..." and accepts the dialog with these texts.
void AcceptParams(CLatticeFrame& frame, const QString& x, const QString& y, const QString& p);

// A frame over `state` as a person first sees it: 640 × 480 device-independent pixels, shown and
// exposed. Null when it was never exposed.
std::unique_ptr<CLatticeFrame> ShowFrame(SimulationState& state);

// What every window test starts from and ends with: a fresh state drawing its seeds from its own
// clock, the frame over it shown, and at the end every pending poll stopped before the frame goes,
// so that none answers a dialog of the next test.
class FrameTest : public QObject {
  protected:
    // False when the frame was never exposed.
    bool StartFrame(Clock clock) {
        m_state = SimulationState{};
        m_state.clock = std::move(clock);
        m_frame = ShowFrame(m_state);
        return m_frame != nullptr;
    }
    void EndFrame() {
        CancelPending();
        m_frame.reset();
    }
    CLatticeFrame& Frame() { return *m_frame; }

    SimulationState m_state;
    std::unique_ptr<CLatticeFrame> m_frame;
};

// The frame as it is on screen, one pixel per device pixel.
QImage Grab(QWidget& widget);

// Colour word 0x00BBGGRR of a pixel read back.
std::uint32_t Word(const QImage& image, int x, int y);

// Runs a copied `feldorin-cli render` command line with the executable `cli`, its output file
// replaced by `output`, and reads the picture it wrote; a null image after a failure, with why in
// `failure`.
QImage RenderCopiedCommand(const QString& cli, const QString& command, const QString& output,
                           QString& failure);

}  // namespace feldorin::test
