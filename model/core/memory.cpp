// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/core/memory.h"

#include <algorithm>
#include <fstream>
#include <limits>
#include <optional>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

#ifdef __linux__
#include <sys/mman.h>
#endif
#ifdef __EMSCRIPTEN__
#include <emscripten/heap.h>
#include <malloc.h>
#endif

namespace feldorin {

namespace {

// Below this a request is not worth a look at /proc.
constexpr std::uint64_t kLargeBlock = std::uint64_t{64} << 20;

}  // namespace

#ifdef _WIN32

namespace {

// Empty when the query fails; both callers then report the maximum, treating an unknown amount as
// unbounded.
std::optional<MEMORYSTATUSEX> MemoryStatus() {
    MEMORYSTATUSEX status{};
    // The call requires the structure's size to be filled in beforehand and fails without it.
    status.dwLength = sizeof status;
    if (GlobalMemoryStatusEx(&status) == 0) {
        return std::nullopt;
    }
    return status;
}

}  // namespace

std::uint64_t AvailableMemory() {
    const std::optional<MEMORYSTATUSEX> status = MemoryStatus();
    return status ? status->ullAvailPhys : std::numeric_limits<std::uint64_t>::max();
}

// Windows commits what it grants, so the commit charge left (what the page file and the memory
// can still back) limits a process as RLIMIT_AS does on Linux, and so does its address space.
std::uint64_t AddressSpaceLeft() {
    const std::optional<MEMORYSTATUSEX> status = MemoryStatus();
    return status ? std::min(status->ullAvailVirtual, status->ullAvailPageFile)
                  : std::numeric_limits<std::uint64_t>::max();
}

#else

std::uint64_t AvailableMemory() {
#ifdef __EMSCRIPTEN__
    // WebAssembly has no /proc: what the heap may still grow to, plus what malloc holds free.
    const std::uint64_t limit = emscripten_get_heap_max();
    const std::uint64_t used = static_cast<std::uint64_t>(mallinfo().uordblks);
    // The comparison keeps the unsigned subtraction from wrapping.
    return limit > used ? limit - used : 0;
#endif
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    std::uint64_t kilobytes = 0;
    std::string unit;
    // Reads triples of name, number and unit, and stops at the first that does not parse.
    // MemAvailable stands near the top, ahead of the entries that have no unit.
    while (meminfo >> key >> kilobytes >> unit) {
        if (key == "MemAvailable:") {
            return kilobytes * 1024;
        }
    }
    return std::numeric_limits<std::uint64_t>::max();
}

std::uint64_t AddressSpaceLeft() {
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    // The first field is the total virtual size in pages, the quantity RLIMIT_AS caps. If it
    // cannot be read, pages stays 0 and the whole cap counts as left.
    statm >> pages;
    const std::uint64_t used = pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    const auto cap = static_cast<std::uint64_t>(limit.rlim_cur);
    return cap > used ? cap - used : 0;
}

#endif

// The largest request MemoryCanHold accepts: blocks under 64 MiB pass whatever is available, hence
// the floor of one byte less.
std::uint64_t GrantableMemory() {
    return std::max(AvailableMemory(), kLargeBlock - 1);
}

std::uint64_t UsableMemory() {
    return std::min(GrantableMemory(), AddressSpaceLeft());
}

bool MemoryCanHold(std::uint64_t bytes) {
    return bytes < kLargeBlock || bytes <= AvailableMemory();
}

// Dividing first shows that the product fits size_t before it is formed; size must not be 0.
bool MemoryCanHoldArray(std::uint64_t count, std::size_t size) {
    return count <= std::numeric_limits<std::size_t>::max() / size && MemoryCanHold(count * size);
}

namespace {

constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();

// Times and Plus stick at kMost instead of wrapping, so an oversized job cannot look small.
std::uint64_t Times(std::uint64_t a, std::uint64_t b) {
    std::uint64_t product = 0;
    return __builtin_mul_overflow(a, b, &product) ? kMost : product;
}

std::uint64_t Plus(std::uint64_t a, std::uint64_t b) {
    return a > kMost - b ? kMost : a + b;
}

}  // namespace

// Threads each pay for the cells and their own fixed part; the shared part is paid once. With 1000
// cells at 4 bytes, 100 per thread and 500 shared, two threads need 2 × 4100 + 500 = 8700.
std::uint64_t JobBytes(std::uint64_t cells, const JobFootprint& job, std::uint64_t threads) {
    const std::uint64_t each = Plus(Times(cells, job.bytesPerCell), job.perThread);
    return Plus(Times(each, threads), job.shared);
}

std::uint64_t JobThreadsWithin(std::uint64_t cells, const JobFootprint& job,
                               std::uint64_t available) {
    // A figure that saturated is beyond any memory, even one said to be unbounded.
    if (const std::uint64_t one = JobBytes(cells, job, 1); one > available || one == kMost) {
        return 0;
    }
    // One thread is known to fit by now, so the subtraction cannot wrap. In the example of
    // JobBytes, 10000 available gives 9500 / 4100 = 2 threads. A job with no cost per thread has
    // no limit, which also avoids dividing by zero.
    const std::uint64_t each = Plus(Times(cells, job.bytesPerCell), job.perThread);
    return each == 0 ? kMost : (available - job.shared) / each;
}

void AdviseLargePages(void* start, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;
    const auto begin = reinterpret_cast<std::uintptr_t>(start);
    // Only whole 2 MiB pages inside the block are advised, so the start rounds up and the end
    // down: a block from 3 to 9 MiB yields 4 to 8 MiB.
    const std::uintptr_t from = (begin + kLargePage - 1) & ~(kLargePage - 1);
    const std::uintptr_t to = (begin + bytes) & ~(kLargePage - 1);
    if (to > from) {
        madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
    }
#else
    (void)start;
    (void)bytes;
#endif
}

}  // namespace feldorin
