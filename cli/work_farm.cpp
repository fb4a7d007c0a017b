// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/work_farm.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "cli/arguments.h"
#include "cli/checkpoint.h"
#include "cli/distributed.h"
#include "cli/little_endian.h"
#include "cli/progress.h"

namespace feldorin::cli {

namespace {

using Result = std::pair<std::uint64_t, std::string>;

// The messages between the first process and the others.
enum Tag : int {
    kWork = 1,  // to a process: units to run (their indices)
    kDone,      // to a process: every unit is folded, end
    kStop,      // to a process: the job failed, stop now and say so
    kStopped,   // from a process: stopped, nothing more follows
    kResult,    // from a process: a unit's index and result
    kFailed,    // from a process: the text of its failure
};

// While a rank is waiting for messages it looks again this often: results take 10 ms and more,
// and a process holds two units per thread, so no thread waits on the delay.
constexpr auto kPollEvery = std::chrono::milliseconds(1);
// The progress bar is redrawn at least this often.
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

// A test makes the process of this rank fail at its first unit.
bool FailsForTest(int rank) {
    const char* asked = std::getenv("FELDORIN_TEST_FAIL_RANK");
    return asked != nullptr && *asked != '\0' && std::atoi(asked) == rank;
}

// This process's threads and the units given to them. Each thread makes its runner, then runs
// the units in the order given until none is left and no more will come, or the job stops.
class LocalPool {
  public:
    LocalPool(const FarmPlan& plan, int rank) : failsForTest_(FailsForTest(rank)) {
        threads_.reserve(plan.threads);
        for (unsigned t = 0; t < plan.threads; ++t) {
            try {
                threads_.emplace_back([this, &plan] { Work(plan); });
            } catch (const std::system_error& e) {
                Fail(std::make_exception_ptr(
                    RunError(std::string("cannot start a thread: ") + e.code().message())));
                break;
            } catch (...) {
                Fail(std::current_exception());
                break;
            }
        }
    }
    ~LocalPool() {
        Stop();
        Join();
    }
    LocalPool(const LocalPool&) = delete;
    LocalPool& operator=(const LocalPool&) = delete;

    void Give(const std::vector<std::uint64_t>& units) {
        std::lock_guard lock(mutex_);
        queue_.insert(queue_.end(), units.begin(), units.end());
        changed_.notify_all();
    }

    // The results finished since the last call, waiting up to `wait` for one when there are none.
    std::vector<Result> Take(std::chrono::milliseconds wait) {
        std::unique_lock lock(mutex_);
        finished_.wait_for(lock, wait, [&] { return !results_.empty() || failure_; });
        return std::exchange(results_, {});
    }

    std::exception_ptr Failure() {
        std::lock_guard lock(mutex_);
        return failure_;
    }

    // No more units will come: the threads end once the queue is empty.
    void Close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        changed_.notify_all();
    }

    void Stop() {
        stop_.store(true);
        std::lock_guard lock(mutex_);
        changed_.notify_all();
    }

    void Join() {
        for (std::thread& t : threads_) {
            if (t.joinable()) {
                t.join();
            }
        }
    }

  private:
    void Work(const FarmPlan& plan) {
        try {
            const FarmPlan::Runner run = plan.makeRunner();
            for (;;) {
                std::uint64_t unit = 0;
                {
                    std::unique_lock lock(mutex_);
                    changed_.wait(lock, [&] { return stop_ || closed_ || !queue_.empty(); });
                    if (stop_ || queue_.empty()) {
                        return;
                    }
                    unit = queue_.front();
                    queue_.pop_front();
                }
                if (failsForTest_) {
                    throw RunError("failing as FELDORIN_TEST_FAIL_RANK asks");
                }
                std::optional<std::string> result = run(unit, stop_);
                if (!result) {
                    return;
                }
                std::lock_guard lock(mutex_);
                results_.emplace_back(unit, std::move(*result));
                finished_.notify_all();
            }
        } catch (...) {
            Fail(std::current_exception());
        }
    }

    // Keeps the first failure and stops every thread at its next sample.
    void Fail(std::exception_ptr failure) {
        stop_.store(true);
        std::lock_guard lock(mutex_);
        if (!failure_) {
            failure_ = failure;
        }
        changed_.notify_all();
        finished_.notify_all();
    }

    const bool failsForTest_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;                  // guards everything below
    std::condition_variable changed_;   // units given, closed or stopped
    std::condition_variable finished_;  // a result or a failure
    std::deque<std::uint64_t> queue_;
    std::vector<Result> results_;
    std::exception_ptr failure_;
    bool closed_ = false;
    std::vector<std::thread> threads_;
};

// The first process: hands out the units, records and folds the results.
class Coordinator {
  public:
    Coordinator(const FarmPlan& plan, const ProcessGroup& group, LocalPool& pool,
                const std::vector<std::uint64_t>& threads)
        : plan_(plan),
          group_(group),
          pool_(pool),
          progress_(plan.progress, plan.samples),
          outstanding_(threads.size()),
          capacity_(threads.size()) {
        std::uint64_t all = 0;
        for (std::size_t r = 0; r < threads.size(); ++r) {
            capacity_[r] = 2 * std::max<std::uint64_t>(1, threads[r]);
            all += std::max<std::uint64_t>(1, threads[r]);
        }
        window_ = 4 * all;
    }

    void Run() {
        if (!plan_.checkpoint.empty()) {
            checkpoint_ = std::make_unique<Checkpoint>(plan_.checkpoint, plan_.job, plan_.units,
                                                       plan_.resultFits);
            waiting_ = checkpoint_->TakeFinished();
            for (const auto& entry : waiting_) {
                restored_.insert(entry.first);
            }
        }
        Fold();
        SkipRestored();
        auto redrawn = std::chrono::steady_clock::now();
        while (joined_ < plan_.units) {
            HandOut();
            std::vector<Result> fresh = pool_.Take(group_.Size() > 1 ? kPollEvery : kRedrawEvery);
            if (const std::exception_ptr failure = pool_.Failure()) {
                std::rethrow_exception(failure);
            }
            outstanding_[0] -= fresh.size();
            Receive(fresh);
            if (checkpoint_) {
                checkpoint_->Record(fresh);
            }
            for (Result& r : fresh) {
                waiting_.emplace(r.first, std::move(r.second));
            }
            Fold();
            if (const auto now = std::chrono::steady_clock::now(); now - redrawn >= kRedrawEvery) {
                progress_.Show(done_, shownP_);
                redrawn = now;
            }
        }
        progress_.Show(done_, shownP_);
    }

    // Tells every other process how the job ended; after a failure, waits until each has
    // stopped, so that no message is left in flight.
    void Finish(bool failed) {
        for (int r = 1; r < group_.Size(); ++r) {
            group_.Send(r, failed ? kStop : kDone, {});
        }
        if (!failed) {
            return;
        }
        int stopped = 0;
        while (stopped < group_.Size() - 1) {
            if (const auto message = group_.Poll()) {
                stopped += message->tag == kStopped;
            } else {
                std::this_thread::sleep_for(kPollEvery);
            }
        }
    }

  private:
    void SkipRestored() {
        while (next_ < plan_.units && restored_.count(next_) != 0) {
            ++next_;
        }
    }

    // Gives every process units up to what it holds, in order, within the window: one at a
    // time to each in turn, so that a job of few units still spreads over every process.
    void HandOut() {
        std::vector<std::vector<std::uint64_t>> given(capacity_.size());
        for (bool giving = true; giving;) {
            giving = false;
            for (std::size_t r = 0; r < capacity_.size(); ++r) {
                if (outstanding_[r] < capacity_[r] && next_ < plan_.units &&
                    next_ < joined_ + window_) {
                    given[r].push_back(next_++);
                    ++outstanding_[r];
                    SkipRestored();
                    giving = true;
                }
            }
        }
        for (std::size_t r = 0; r < given.size(); ++r) {
            if (given[r].empty()) {
                continue;
            }
            if (r == 0) {
                pool_.Give(given[r]);
                continue;
            }
            std::string bytes;
            for (const std::uint64_t u : given[r]) {
                AppendLittleEndian(bytes, u);
            }
            group_.Send(static_cast<int>(r), kWork, bytes);
        }
    }

    // The other processes' results and failures that have come.
    void Receive(std::vector<Result>& fresh) {
        while (const auto message = group_.Poll()) {
            const auto from = static_cast<std::size_t>(message->from);
            if (message->tag == kFailed) {
                throw RunError("process " + std::to_string(message->from) + " of " +
                               std::to_string(group_.Size()) + ": " + message->bytes);
            }
            if (message->tag == kResult) {
                --outstanding_[from];
                fresh.emplace_back(ReadLittleEndian(message->bytes, 0), message->bytes.substr(8));
            }
        }
    }

    void Fold() {
        for (auto it = waiting_.find(joined_); it != waiting_.end(); it = waiting_.find(joined_)) {
            plan_.accept(joined_, it->second);
            done_ += plan_.samplesOf(joined_);
            shownP_ = plan_.probabilityOf(joined_);
            waiting_.erase(it);
            ++joined_;
        }
    }

    const FarmPlan& plan_;
    const ProcessGroup& group_;
    LocalPool& pool_;
    Progress progress_;
    std::unique_ptr<Checkpoint> checkpoint_;
    std::set<std::uint64_t> restored_;
    std::map<std::uint64_t, std::string> waiting_;  // finished, not yet folded
    std::vector<std::uint64_t> outstanding_;        // units each process holds
    std::vector<std::uint64_t> capacity_;
    std::uint64_t window_ = 0;
    std::uint64_t next_ = 0;    // the next unit to hand out
    std::uint64_t joined_ = 0;  // the units folded
    std::uint64_t done_ = 0;    // their samples
    double shownP_ = -1;
};

void Coordinate(const FarmPlan& plan, const ProcessGroup& group,
                const std::vector<std::uint64_t>& threads) {
    LocalPool pool(plan, group.Rank());
    Coordinator coordinator(plan, group, pool, threads);
    try {
        coordinator.Run();
    } catch (...) {
        pool.Stop();
        pool.Join();
        coordinator.Finish(true);
        throw;
    }
    pool.Close();
    pool.Join();
    coordinator.Finish(false);
}

// Any other process: runs what it is given and sends back the results, until told to end.
void Serve(const FarmPlan& plan, const ProcessGroup& group) {
    LocalPool pool(plan, group.Rank());
    bool reported = false;
    for (;;) {
        while (const auto message = group.Poll()) {
            if (message->tag == kWork) {
                std::vector<std::uint64_t> units;
                for (std::size_t at = 0; at + 8 <= message->bytes.size(); at += 8) {
                    units.push_back(ReadLittleEndian(message->bytes, at));
                }
                pool.Give(units);
            } else if (message->tag == kDone) {
                pool.Close();
                pool.Join();
                if (const std::exception_ptr failure = pool.Failure()) {
                    std::rethrow_exception(failure);
                }
                return;
            } else if (message->tag == kStop) {
                pool.Stop();
                pool.Join();
                group.Send(0, kStopped, {});
                if (const std::exception_ptr failure = pool.Failure()) {
                    std::rethrow_exception(failure);
                }
                throw RunError("stopped by process 0");
            }
        }
        std::vector<Result> results = pool.Take(kPollEvery);
        if (reported) {
            continue;
        }
        for (const Result& r : results) {
            std::string bytes;
            AppendLittleEndian(bytes, r.first);
            bytes += r.second;
            group.Send(0, kResult, bytes);
        }
        if (const std::exception_ptr failure = pool.Failure()) {
            group.Send(0, kFailed, FailureText(failure));
            reported = true;
        }
    }
}

}  // namespace

void RunFarm(const FarmPlan& plan) {
    const ProcessGroup& group = ProcessGroup::Get();
    const std::vector<std::uint64_t> threads = group.Gather(plan.threads);
    if (group.Rank() == 0) {
        Coordinate(plan, group, threads);
    } else {
        Serve(plan, group);
    }
}

}  // namespace feldorin::cli
