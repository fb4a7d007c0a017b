// SPDX-License-Identifier: GPL-3.0-or-later
// What the page and its tests see of the module's threads and memory: the threads the model's
// passes ask for, and the figures its memory checks measure a request against.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <cstdint>
#include <cstdlib>
#include <limits>

#include "model/core/memory.h"
#include "model/labelling/fast_lattice.h"

namespace feldorin {

namespace {

using emscripten::val;

// Bytes cross as doubles: JavaScript numbers hold them exactly up to 2^53.
val MemoryFigures() {
    val v = val::object();
    v.set("available", static_cast<double>(AvailableMemory()));
    v.set("usable", static_cast<double>(UsableMemory()));
    return v;
}

// Whether malloc grants a block of `bytes` now (freed at once): what the heap can truly still give,
// for the tests that hold the figures above against it.
bool CanAllocate(double bytes) {
    if (!(bytes >= 0) || bytes > static_cast<double>(std::numeric_limits<std::size_t>::max())) {
        return false;
    }
    // Volatile: the compiler would drop a malloc freed unused, and call it granted.
    void* volatile block = std::malloc(static_cast<std::size_t>(bytes));
    const bool granted = block != nullptr;
    std::free(block);
    return granted;
}

// Whether the module has threads to run its passes on: the threaded build's pthreads.
bool Threaded() {
#ifdef __EMSCRIPTEN_PTHREADS__
    return true;
#else
    return false;
#endif
}

}  // namespace

EMSCRIPTEN_BINDINGS(feldorin_threads) {
    emscripten::function("latticeThreads", &LatticeThreads);
    emscripten::function("setLatticeThreads", &SetLatticeThreads);
    emscripten::function("threaded", &Threaded);
    emscripten::function("memoryFigures", &MemoryFigures);
    emscripten::function("canAllocate", &CanAllocate);
}

}  // namespace feldorin
