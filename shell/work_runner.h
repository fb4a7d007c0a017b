// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <QtGlobal>
#include <cstdint>
#include <functional>
#include <optional>

#include "model/core/cancellation.h"

// Runs the model's operations for a window. One on a lattice of kWorkThreadCells cells or more
// runs on a thread of its own while Run waits in an event loop of its own, so that the window
// keeps painting; the state is touched by the working thread alone meanwhile, so the window takes
// no command while Busy(), only Cancel() and DeferClose(). Smaller lattices are worked on at once,
// in the caller's thread.
//
// While busy, Repaint() comes 25 times a second so that the window's bar moves; BarPhase() places
// the bar once the operation has run for kBusyBarDelayMs, so that a short one shows none.
class CWorkRunner : public QObject {
    Q_OBJECT

  public:
    explicit CWorkRunner(QObject* parent = nullptr);

    // Runs `work` over a lattice of `cells` cells to its end and passes on what it throws. Only a
    // `cancellable` one listens to Cancel(): its waves then throw OperationCancelled. Falls back to
    // the caller's thread when no thread can be started. Not reentrant: never called while Busy().
    void Run(std::uint64_t cells, bool cancellable, const std::function<void()>& work);

    bool Busy() const { return m_bBusy; }
    // Asks a cancellable operation to stop (Esc); nothing otherwise.
    void Cancel();
    // The window is asked to close. False when it may close now; while busy, the operation is
    // cancelled where it may be and CloseWanted() follows its return, from the event loop.
    bool DeferClose();
    // Where the busy bar's segment is in its sweep, 0 to 1; absent while no bar is due.
    std::optional<qreal> BarPhase() const;

    // For tests: the smallest lattice worked on in a thread of its own, and the bar's delay.
    void SetWorkThreadCells(std::uint64_t cells) { m_nWorkThreadCells = cells; }
    void SetBusyBarDelay(int ms) { m_nBusyBarDelayMs = ms; }

    static constexpr std::uint64_t kWorkThreadCells = std::uint64_t{1} << 22;
    static constexpr int kBusyBarDelayMs = 500;

  signals:
    // Busy() has just turned to `busy`.
    void BusyChanged(bool busy);
    // The busy bar has moved.
    void Repaint();
    // A close deferred by DeferClose may proceed now.
    void CloseWanted();

  private:
    // False when no thread could be started (nothing has run then).
    bool RunThread(bool cancellable, const std::function<void()>& work);

    bool m_bBusy = false;
    // Where Cancel sends its request while a cancellable operation runs.
    feldorin::CancelToken* m_pCancel = nullptr;
    bool m_bCloseAfterWork = false;
    QElapsedTimer m_busyClock;
    QTimer m_busyTimer;
    std::uint64_t m_nWorkThreadCells = kWorkThreadCells;
    int m_nBusyBarDelayMs = kBusyBarDelayMs;
};
