// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>

namespace feldorin {

// A request to stop a long wave, made on one thread (the window's, when Esc is pressed) and seen
// on another (the one running the wave). Only the flag is shared: the state stays with the
// thread that works on it.
class CancelToken {
  public:
    void Cancel() noexcept { requested_.store(true, std::memory_order_relaxed); }
    bool Requested() const noexcept { return requested_.load(std::memory_order_relaxed); }

  private:
    std::atomic<bool> requested_{false};
};

// Thrown out of a wave whose thread's token has been cancelled. Every grid a wave works on is
// owned by its caller's scope, so unwinding releases it; what the operation changed in the state
// before its wave began is the caller's to undo (StateRollback).
class OperationCancelled : public std::exception {
  public:
    const char* what() const noexcept override;
};

// Makes `token` the calling thread's token while the scope lives (the previous one afterwards);
// every WaveSearch on the thread then polls it. `token` must outlive the scope.
class CancelScope {
  public:
    explicit CancelScope(const CancelToken& token) noexcept;
    ~CancelScope();
    CancelScope(const CancelScope&) = delete;
    CancelScope& operator=(const CancelScope&) = delete;

  private:
    const CancelToken* previous_;
};

// A wave polls its thread's token once per this many cells taken from its queue: one
// thread-local load and one relaxed atomic load per 4096 cells.
inline constexpr std::uint32_t kCancelPollCells = 4096;

// Throws OperationCancelled when the calling thread has a token and it has been cancelled.
void ThrowIfCancelled();

}  // namespace feldorin
