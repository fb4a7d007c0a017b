// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace feldorin {

// A few worker threads kept for the model's parallel passes, so that a call does not pay for making
// threads. Idle workers sleep on a condition variable: on a machine shared with other work a
// spinning wait would cost more than it saves.
class WorkPool {
  public:
    // The pool of the whole program; its workers are made on first use and joined at exit.
    static WorkPool& Shared();

    WorkPool() = default;
    WorkPool(const WorkPool&) = delete;
    WorkPool& operator=(const WorkPool&) = delete;
    ~WorkPool();

    // Runs task(0) to task(count − 1), each once, on at most `threads` threads (the caller's
    // included), and returns when all have finished. Tasks must not throw. When the workers are
    // busy with another caller's run, or no thread can be made, the caller runs every task itself:
    // the results never depend on which thread ran which task.
    void Run(std::uint32_t count, std::uint32_t threads,
             const std::function<void(std::uint32_t)>& task);

  private:
    void Work(std::size_t index);
    void Take();
    void WakeHelpers(std::size_t helpers);

    std::mutex runLock_;  // one run at a time
    std::mutex lock_;
    std::condition_variable finished_;
    // Each worker sleeps on its own condition, so a run wakes only the workers it uses.
    struct Worker {
        std::condition_variable wake;
        std::thread thread;
    };
    std::vector<std::unique_ptr<Worker>> workers_;
    bool stopping_ = false;
    std::uint64_t generation_ = 0;
    std::size_t helpers_ = 0;  // workers taking part in the current run
    std::size_t helpersDone_ = 0;
    const std::function<void(std::uint32_t)>* task_ = nullptr;
    std::uint32_t count_ = 0;
    std::atomic<std::uint32_t> next_{0};  // the next task to hand out
};

}  // namespace feldorin
