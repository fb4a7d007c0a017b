// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>

namespace feldorin {

// Bytes of memory the machine can still give without swapping or killing a process
// (MemAvailable of /proc/meminfo); the largest value when it cannot be read.
std::uint64_t AvailableMemory();

// AvailableMemory, but never less than the size of a block too small to be worth a look at /proc:
// what a request is measured against.
std::uint64_t GrantableMemory();

// Bytes of address space the process may still map under its limit (RLIMIT_AS), the largest
// value when there is no limit. A block beyond it is refused whatever the machine has free.
std::uint64_t AddressSpaceLeft();

// What a whole job is measured against before it starts: GrantableMemory, but no more than the
// address space left.
std::uint64_t UsableMemory();

// Whether a block of `bytes` can be had in memory that is really there. Linux grants large
// blocks it cannot back (overcommit) and kills the process once they are touched, so a large
// request is measured against AvailableMemory first; small ones are always granted.
bool MemoryCanHold(std::uint64_t bytes);

// Asks the system to back the untouched block at `start` with large pages where it can (the
// whole 2 MiB pages inside it). The lattice's scans reach back across many rows at once, and with
// 4 KiB pages such reaches often miss the address translation cache. Only advice: where the
// system has no such pages, or declines, nothing changes.
void AdviseLargePages(void* start, std::size_t bytes);

}  // namespace feldorin
