// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/core/work_pool.h"

#include <algorithm>
#include <exception>

namespace feldorin {

namespace {

// More threads than this gains nothing on the machines the program meets and only costs memory.
constexpr std::size_t kMaxWorkers = 255;

}  // namespace

WorkPool& WorkPool::Shared() {
    static WorkPool pool;
    return pool;
}

WorkPool::~WorkPool() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
    }
    for (const auto& worker : workers_) {
        worker->wake.notify_one();
    }
    for (const auto& worker : workers_) {
        worker->thread.join();
    }
}

// Tasks are handed out by one counter, not under the lock: a run's tasks can be short enough that
// a dozen threads would queue on it.
void WorkPool::Take() {
    const std::uint32_t count = count_;
    for (std::uint32_t index = next_.fetch_add(1, std::memory_order_relaxed); index < count;
         index = next_.fetch_add(1, std::memory_order_relaxed)) {
        (*task_)(index);
    }
}

// The caller wakes every helper itself. (Waking as a tree, each woken worker waking two more, was
// slower on a virtual machine: a sleeping processor there takes long enough to come back that a
// slow one holds up all below it.)
void WorkPool::WakeHelpers(std::size_t helpers) {
    for (std::size_t k = 0; k < helpers; ++k) {
        workers_[k]->wake.notify_one();
    }
}

void WorkPool::Work(std::size_t index) {
    std::uint64_t seen = 0;
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
        workers_[index]->wake.wait(
            guard, [&] { return stopping_ || (generation_ != seen && index < helpers_); });
        if (stopping_) {
            return;
        }
        seen = generation_;
        guard.unlock();
        Take();
        guard.lock();
        if (++helpersDone_ == helpers_) {
            finished_.notify_one();
        }
    }
}

void WorkPool::Run(std::uint32_t count, std::uint32_t threads,
                   const std::function<void(std::uint32_t)>& task) {
    std::unique_lock<std::mutex> running(runLock_, std::try_to_lock);
    const std::size_t wanted = std::min<std::size_t>(
        {threads > 0 ? threads - 1 : 0, count > 0 ? count - 1 : 0, kMaxWorkers});
    if (!running.owns_lock() || wanted == 0) {
        for (std::uint32_t i = 0; i < count; ++i) {
            task(i);
        }
        return;
    }
    std::unique_lock<std::mutex> guard(lock_);
    while (workers_.size() < wanted) {
        try {
            workers_.reserve(kMaxWorkers);  // so that the push below cannot throw
            auto worker = std::make_unique<Worker>();
            worker->thread = std::thread([this, index = workers_.size()] { Work(index); });
            workers_.push_back(std::move(worker));
        } catch (const std::exception&) {
            break;  // fewer helpers, same results
        }
    }
    task_ = &task;
    count_ = count;
    next_.store(0, std::memory_order_relaxed);
    helpers_ = std::min(wanted, workers_.size());
    helpersDone_ = 0;
    ++generation_;
    const std::size_t helpers = helpers_;
    guard.unlock();
    WakeHelpers(helpers);
    Take();
    guard.lock();
    finished_.wait(guard, [&] { return helpersDone_ == helpers_; });
    task_ = nullptr;
}

}  // namespace feldorin
