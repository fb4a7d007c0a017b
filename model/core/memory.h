// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>

namespace feldorin {

// Bytes of memory the machine can still give without swapping or killing a process
// (MemAvailable of /proc/meminfo, the free physical memory on Windows); the largest value when it
// cannot be read.
std::uint64_t AvailableMemory();

// AvailableMemory, but never less than the size of a block too small to be worth a look at /proc:
// what a request is measured against.
std::uint64_t GrantableMemory();

// Bytes of address space the process may still map under its limit (RLIMIT_AS), the largest
// value when there is no limit (on Windows, the commit charge and address space left). A block
// beyond it is refused whatever the machine has free.
std::uint64_t AddressSpaceLeft();

// What a whole job is measured against before it starts: GrantableMemory, but no more than the
// address space left.
std::uint64_t UsableMemory();

// Whether a block of `bytes` can be had in memory that is really there. Linux grants large
// blocks it cannot back (overcommit) and kills the process once they are touched, so a large
// request is measured against AvailableMemory first; small ones are always granted.
bool MemoryCanHold(std::uint64_t bytes);

// Whether an array of `count` elements of `size` bytes can be addressed (std::size_t is 32 bits
// in WebAssembly, where a product in it would wrap to a small block) and MemoryCanHold it.
bool MemoryCanHoldArray(std::uint64_t count, std::size_t size);

// What a job of lattices holds at once besides the program: each of its threads a lattice at
// `bytesPerCell` and `perThread` bytes beside it (its stack, its buffers), and `shared` bytes
// once. The costs of every headless job are written this way, so that one rule measures them all.
struct JobFootprint {
    std::uint64_t bytesPerCell = 0;
    std::uint64_t perThread = 0;
    std::uint64_t shared = 0;
};

// The bytes of the job on lattices of `cells` cells with `threads` threads; the largest value
// where the true figure would not fit 64 bits, never a wrapped one.
std::uint64_t JobBytes(std::uint64_t cells, const JobFootprint& job, std::uint64_t threads);

// How many threads of the job fit in `available` bytes (JobBytes at most `available`): 0 when not
// even one does, and the job must be refused before it starts. A job of 2^64 − 1 bytes or more
// fits nowhere.
std::uint64_t JobThreadsWithin(std::uint64_t cells, const JobFootprint& job,
                               std::uint64_t available);

// Asks the system to back the untouched block at `start` with large pages where it can (the
// whole 2 MiB pages inside it). The lattice's scans reach back across many rows at once, and with
// 4 KiB pages such reaches often miss the address translation cache. Only advice: where the
// system has no such pages, or declines, nothing changes.
void AdviseLargePages(void* start, std::size_t bytes);

}  // namespace feldorin
