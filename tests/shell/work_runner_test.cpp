// SPDX-License-Identifier: GPL-3.0-or-later
// The work runner without a window: which thread works, what the caller sees while it waits, what
// Cancel and a deferred close do, and what is passed on when the work fails.
#include "shell/work_runner.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/shell/qt_app_environment.h"

namespace feldorin {
namespace {

[[maybe_unused]] testing::Environment* const kQtApp =
    testing::AddGlobalTestEnvironment(new test::QtAppEnvironment);

constexpr std::uint64_t kThreadCells = 1000;

// Runs `act` from the event loop, once, as soon as the runner is busy.
void WhenBusy(CWorkRunner& runner, std::function<void()> act) {
    auto* timer = new QTimer(&runner);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, &runner, act] {
        if (runner.Busy()) {
            timer->stop();
            timer->deleteLater();
            act();
        }
    });
    timer->start(1);
}

// Work that polls its thread's cancel token until `released` (or, should nothing release it, a
// while), as a wave does.
std::function<void()> PollUntil(const std::atomic<bool>& released) {
    return [&released] {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            // The token first: a request made before the release is always seen.
            ThrowIfCancelled();
            if (released || std::chrono::steady_clock::now() >= end) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
}

class WorkRunner : public testing::Test {
  protected:
    WorkRunner() {
        runner.SetWorkThreadCells(kThreadCells);
        QObject::connect(&runner, &CWorkRunner::BusyChanged, &runner,
                         [this](bool busy) { busyChanges.push_back(busy); });
        QObject::connect(&runner, &CWorkRunner::CloseWanted, &runner, [this] { ++closes; });
        QObject::connect(&runner, &CWorkRunner::Repaint, &runner, [this] { ++repaints; });
    }

    CWorkRunner runner;
    std::vector<bool> busyChanges;
    int closes = 0;
    std::atomic<int> repaints = 0;
};

TEST_F(WorkRunner, ASmallLatticeIsWorkedOnAtOnceInTheCallersThread) {
    std::thread::id worker;
    runner.Run(kThreadCells - 1, true, [&] { worker = std::this_thread::get_id(); });
    EXPECT_EQ(worker, std::this_thread::get_id());
    EXPECT_TRUE(busyChanges.empty());
    EXPECT_FALSE(runner.Busy());
}

TEST_F(WorkRunner, ALargeOneRunsOnItsOwnThreadWhileTheCallersLoopGoesOn) {
    std::thread::id worker;
    std::atomic<bool> released = false;
    bool busyInLoop = false;
    // Only the caller's event loop can release the work: Run returns only if it kept running.
    WhenBusy(runner, [&] {
        busyInLoop = runner.Busy();
        released = true;
    });
    runner.Run(kThreadCells, true, [&] {
        worker = std::this_thread::get_id();
        PollUntil(released)();
    });
    EXPECT_TRUE(busyInLoop);
    EXPECT_NE(worker, std::this_thread::get_id());
    EXPECT_EQ(busyChanges, (std::vector<bool>{true, false}));
    EXPECT_FALSE(runner.Busy());
}

TEST_F(WorkRunner, WhatTheWorkThrowsReachesTheCallerAndTheNextRunWorks) {
    EXPECT_THROW(runner.Run(kThreadCells, false, [] { throw std::runtime_error("no room"); }),
                 std::runtime_error);
    EXPECT_FALSE(runner.Busy());
    bool ran = false;
    runner.Run(kThreadCells, false, [&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_EQ(busyChanges, (std::vector<bool>{true, false, true, false}));
}

TEST_F(WorkRunner, CancelStopsACancellableOperationOnly) {
    for (const bool cancellable : {true, false}) {
        SCOPED_TRACE(cancellable ? "cancellable" : "not cancellable");
        std::atomic<bool> released = false;
        const QObject guard;  // drops a release still pending when the case ends
        WhenBusy(runner, [&] {
            runner.Cancel();
            // Polled a while after the request, work that may not be cancelled must go on.
            QTimer::singleShot(100, &guard, [&] { released = true; });
        });
        if (cancellable) {
            EXPECT_THROW(runner.Run(kThreadCells, true, PollUntil(released)), OperationCancelled);
        } else {
            EXPECT_NO_THROW(runner.Run(kThreadCells, false, PollUntil(released)));
            EXPECT_TRUE(released);
        }
        EXPECT_FALSE(runner.Busy());
        // A Cancel when idle reaches no later operation.
        runner.Cancel();
        bool ran = false;
        runner.Run(kThreadCells, true, [&] {
            ThrowIfCancelled();
            ran = true;
        });
        EXPECT_TRUE(ran);
    }
}

TEST_F(WorkRunner, ACloseAskedWhileBusyCancelsAndComesOnceTheWorkHasReturned) {
    EXPECT_FALSE(runner.DeferClose());  // idle: close now
    std::atomic<bool> released = false;
    int closesDuringWork = -1;
    WhenBusy(runner, [&] {
        EXPECT_TRUE(runner.DeferClose());
        closesDuringWork = closes;
    });
    EXPECT_THROW(runner.Run(kThreadCells, true, PollUntil(released)), OperationCancelled);
    EXPECT_EQ(closesDuringWork, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return closes == 1; }));
    // Asked once, done once: the next operation ends without a close.
    runner.Run(kThreadCells, true, [] {});
    QTest::qWait(50);
    EXPECT_EQ(closes, 1);
}

TEST_F(WorkRunner, TheBarComesAfterItsDelayAndMoves) {
    EXPECT_FALSE(runner.BarPhase());
    for (const int delay : {0, 3'600'000}) {
        SCOPED_TRACE(delay);
        runner.SetBusyBarDelay(delay);
        repaints = 0;
        std::atomic<bool> released = false;
        std::optional<qreal> phase;
        // Released once the bar has been asked to move twice.
        auto* poll = new QTimer(&runner);
        QObject::connect(poll, &QTimer::timeout, poll, [&, poll] {
            if (repaints >= 2) {
                phase = runner.BarPhase();
                released = true;
                poll->stop();
                poll->deleteLater();
            }
        });
        poll->start(1);
        runner.Run(kThreadCells, true, PollUntil(released));
        ASSERT_TRUE(released);
        if (delay == 0) {
            ASSERT_TRUE(phase);
            EXPECT_GE(*phase, 0.0);
            EXPECT_LT(*phase, 1.0);
        } else {
            EXPECT_FALSE(phase);
        }
        EXPECT_FALSE(runner.BarPhase());
    }
}

}  // namespace
}  // namespace feldorin
