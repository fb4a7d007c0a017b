// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/allocation_failure.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace feldorin::test {

namespace {

// Counting is per process, not per thread: a command's helpers allocate on its behalf.
std::atomic<bool> armed{false};
// Allocations still to go, counting the failing one; it is read only while armed is true.
std::atomic<std::uint64_t> remaining{0};
std::atomic<bool> failed{false};

// True when this allocation is the one to fail.
bool ShouldFail() {
    if (!armed.load(std::memory_order_relaxed)) {
        return false;
    }
    // fetch_sub returns the value before the subtraction: with k = 3 the calls see 3, 2, 1, and
    // the third fails. Threads allocating at once each get a different value, so one of them sees
    // 1. A thread that passed the armed check just before the disarm sees 0 and wraps the counter,
    // which is not 1, so its allocation goes ahead.
    if (remaining.fetch_sub(1, std::memory_order_relaxed) == 1) {
        armed.store(false, std::memory_order_relaxed);
        failed.store(true, std::memory_order_relaxed);
        return true;
    }
    return false;
}

void* Allocate(std::size_t bytes, std::size_t alignment) {
    if (ShouldFail()) {
        return nullptr;
    }
    // malloc(0) may return null, which AllocateOrThrow would turn into std::bad_alloc, while
    // operator new must give a non-null pointer for a size of zero.
    bytes = bytes == 0 ? 1 : bytes;
#ifdef _WIN32
    // Windows has no aligned block that free() releases: every block is made, and released
    // (Release), as an aligned one.
    return _aligned_malloc(bytes, alignment);
#else
    // malloc already aligns to max_align_t; only stricter requests need posix_memalign, whose
    // blocks free() also takes.
    if (alignment <= alignof(std::max_align_t)) {
        return std::malloc(bytes);
    }
    void* p = nullptr;
    return posix_memalign(&p, alignment, bytes) == 0 ? p : nullptr;
#endif
}

void Release(void* p) {
#ifdef _WIN32
    _aligned_free(p);
#else
    std::free(p);
#endif
}

// An injected failure and real exhaustion both arrive as null and leave as the same exception.
void* AllocateOrThrow(std::size_t bytes, std::size_t alignment) {
    void* p = Allocate(bytes, alignment);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

}  // namespace

// Arming comes last, so that counting starts with the new count and a cleared result. A k of 0
// leaves everything disarmed.
void FailAllocation(std::uint64_t k) {
    failed.store(false);
    remaining.store(k);
    armed.store(k != 0);
}

// Leaves the failed flag as it is, so AllocationFailed still answers for the last run until the
// next FailAllocation.
void DisarmAllocationFailure() {
    armed.store(false);
}

bool AllocationFailed() {
    return failed.load();
}

// The remaining count is untouched, so counting resumes where it stopped. A nested pause saves
// false and restores false, leaving the outer one in force.
AllocationFailurePause::AllocationFailurePause() : wasArmed_(armed.exchange(false)) {}

AllocationFailurePause::~AllocationFailurePause() {
    armed.store(wasArmed_);
}

}  // namespace feldorin::test

using feldorin::test::Allocate;
using feldorin::test::AllocateOrThrow;
using feldorin::test::Release;

constexpr std::size_t kPlain = alignof(std::max_align_t);

void* operator new(std::size_t n) {
    return AllocateOrThrow(n, kPlain);
}
void* operator new[](std::size_t n) {
    return AllocateOrThrow(n, kPlain);
}
// The nothrow forms call Allocate directly: an exception leaving a noexcept function would end the
// process.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    return Allocate(n, kPlain);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    return Allocate(n, kPlain);
}
void* operator new(std::size_t n, std::align_val_t a) {
    return AllocateOrThrow(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a) {
    return AllocateOrThrow(n, static_cast<std::size_t>(a));
}
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return Allocate(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return Allocate(n, static_cast<std::size_t>(a));
}
void operator delete(void* p) noexcept {
    Release(p);
}
void operator delete[](void* p) noexcept {
    Release(p);
}
// Size and alignment are ignored in the delete forms, since Release needs only the pointer.
void operator delete(void* p, std::size_t) noexcept {
    Release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    Release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    Release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    Release(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    Release(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    Release(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    Release(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    Release(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    Release(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    Release(p);
}
