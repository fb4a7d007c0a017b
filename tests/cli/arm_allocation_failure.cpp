// SPDX-License-Identifier: GPL-3.0-or-later
// The hook of feldorin-cli-alloc-test: FELDORIN_FAIL_ALLOCATION=k makes the program's k-th
// allocation from the start of main fail. A run in which it never came says so on standard error
// at exit, so that the test knows when k has passed the last allocation.
#include <cstdio>
#include <cstdlib>

#include "tests/support/allocation_failure.h"

namespace {

extern "C" void SayWhetherItFailed() {
    if (!feldorin::test::AllocationFailed()) {
        std::fputs("allocation failure not reached\n", stderr);
    }
}

}  // namespace

void ArmAllocationFailureFromEnvironment() {
    const char* k = std::getenv("FELDORIN_FAIL_ALLOCATION");
    if (k == nullptr) {
        return;
    }
    std::atexit(SayWhetherItFailed);
    feldorin::test::FailAllocation(std::strtoull(k, nullptr, 10));
}
