// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace feldorin::test {

// Makes allocations fail on purpose, one after another, to prove that every command survives a
// failure at any of its allocation points. Linking `allocation_failure` into a test replaces the
// global operator new and delete (every form: plain, array, nothrow, aligned) with ones that count
// allocations while armed; the model's storage comes through them too.

// From now on the `k`-th allocation (1 is the next) fails: the throwing forms throw
// std::bad_alloc, the nothrow forms return null. Every later one succeeds again.
void FailAllocation(std::uint64_t k);

// Stops counting; no allocation fails.
void DisarmAllocationFailure();

// Whether the armed failure has happened.
bool AllocationFailed();

// Counts nothing for the life of the object, then goes on where it was: for a fake's own
// bookkeeping, which stands for the platform rather than the code under test.
class AllocationFailurePause {
  public:
    AllocationFailurePause();
    ~AllocationFailurePause();
    AllocationFailurePause(const AllocationFailurePause&) = delete;
    AllocationFailurePause& operator=(const AllocationFailurePause&) = delete;

  private:
    bool wasArmed_;
};

// Arms for the life of the object, disarms at its end.
class AllocationFailure {
  public:
    explicit AllocationFailure(std::uint64_t k) { FailAllocation(k); }
    ~AllocationFailure() { DisarmAllocationFailure(); }
    AllocationFailure(const AllocationFailure&) = delete;
    AllocationFailure& operator=(const AllocationFailure&) = delete;
};

// For k = 1, 2, …: runs `prepare` with nothing failing, then `command` with its k-th allocation
// failing, then `check(k)`; stops at the first k at which the command makes no failing allocation
// (it has then run to the end) and returns the number of failure points exercised, k − 1.
template <class Prepare, class Command, class Check>
std::uint64_t FailEachAllocation(Prepare prepare, Command command, Check check,
                                 std::uint64_t limit = 1000000) {
    for (std::uint64_t k = 1; k <= limit; ++k) {
        prepare();
        bool failed = false;
        {
            const AllocationFailure failure(k);
            command();
            failed = AllocationFailed();
        }
        if (!failed) {
            return k - 1;
        }
        check(k);
    }
    return limit;
}

}  // namespace feldorin::test
