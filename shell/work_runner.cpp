// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/work_runner.h"

#include <QEventLoop>
#include <exception>
#include <system_error>
#include <thread>

using namespace feldorin;

namespace {

// The bar's segment sweeps the picture once in this time.
constexpr qint64 kBarSweepMs = 1500;
// A repaint while busy costs one window's pixels.
constexpr int kRepaintMs = 40;

}  // namespace

CWorkRunner::CWorkRunner(QObject* parent) : QObject(parent) {
    m_busyTimer.setInterval(kRepaintMs);
    connect(&m_busyTimer, &QTimer::timeout, this, &CWorkRunner::Repaint);
}

void CWorkRunner::Run(std::uint64_t cells, bool cancellable, const std::function<void()>& work) {
    Q_ASSERT_X(!m_bBusy, "CWorkRunner::Run", "an operation is already running");
    if (cells < m_nWorkThreadCells || !RunThread(cancellable, work)) {
        work();
    }
}

bool CWorkRunner::RunThread(bool cancellable, const std::function<void()>& work) {
    CancelToken token;
    std::exception_ptr failure;
    QEventLoop loop;
    std::thread worker;
    try {
        worker = std::thread([&] {
            const CancelScope scope(token);
            try {
                work();
            } catch (...) {
                failure = std::current_exception();
            }
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
    } catch (const std::system_error&) {
        return false;  // no thread to be had (an address-space limit, say): work here instead
    }
    m_bBusy = true;
    m_pCancel = cancellable ? &token : nullptr;
    m_busyClock.start();
    m_busyTimer.start();
    emit BusyChanged(true);
    loop.exec();
    worker.join();
    m_busyTimer.stop();
    m_pCancel = nullptr;
    m_bBusy = false;
    emit BusyChanged(false);
    if (m_bCloseAfterWork) {
        m_bCloseAfterWork = false;
        QTimer::singleShot(0, this, &CWorkRunner::CloseWanted);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    return true;
}

void CWorkRunner::Cancel() {
    if (m_pCancel != nullptr) {
        m_pCancel->Cancel();
    }
}

bool CWorkRunner::DeferClose() {
    if (!m_bBusy) {
        return false;
    }
    // The state belongs to the working thread until it returns: close right after.
    Cancel();
    m_bCloseAfterWork = true;
    return true;
}

std::optional<qreal> CWorkRunner::BarPhase() const {
    if (!m_bBusy || m_busyClock.elapsed() < m_nBusyBarDelayMs) {
        return std::nullopt;
    }
    // Indeterminate: the phase of a sweep, not a share of the work done.
    return static_cast<qreal>(m_busyClock.elapsed() % kBarSweepMs) /
           static_cast<qreal>(kBarSweepMs);
}
