// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The labelling's kernels are built twice: for the instructions of the last decade's x86
// processors (AVX2 vectors, bit scans, shifts and counts of one instruction each) and for any. The
// first call picks the build the machine runs. (Picking by hand, not by the loader's ifunc: a
// sanitizer's hooks are not ready when the loader runs a resolver.)

#include <utility>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#define FELDORIN_X86 1
// A function built for the newer processors; call it only where NewerX86() holds.
#define FELDORIN_NEWER_X86 __attribute__((target("avx2,bmi,bmi2,lzcnt,popcnt")))
#endif

// A hot step that must be inlined into each build that calls it, so that it is compiled for that
// build's instructions.
#define FELDORIN_INLINE [[gnu::always_inline]] inline

namespace feldorin {

#ifdef FELDORIN_X86

// Whether the machine runs the newer build. Leading-zero count has no name of its own for
// __builtin_cpu_supports: bit 5 of ECX in extended leaf 0x80000001.
inline bool NewerX86() {
    static const bool newer = [] {
        unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
        const bool lzcnt =
            __get_cpuid(0x80000001u, &eax, &ebx, &ecx, &edx) != 0 && (ecx & (1u << 5)) != 0;
        return lzcnt && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
               __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
    }();
    return newer;
}

namespace cpu_dispatch_detail {
template <class Step, class... Args>
FELDORIN_NEWER_X86 decltype(auto) CallNewer(Step& step, Args&&... args) {
    return step(std::forward<Args>(args)...);
}
}  // namespace cpu_dispatch_detail

#else

inline bool NewerX86() {
    return false;
}

#endif

// step(args...) in the build the machine runs: one body, two builds. The step's call operator
// must be always inlined (FELDORIN_INLINE, or __attribute__((always_inline)) after a lambda's
// parameters), or the newer build would only call the plain one.
template <class Step, class... Args>
decltype(auto) CallForThisCpu(Step&& step, Args&&... args) {
#ifdef FELDORIN_X86
    if (NewerX86()) {
        return cpu_dispatch_detail::CallNewer(step, std::forward<Args>(args)...);
    }
#endif
    return step(std::forward<Args>(args)...);
}

}  // namespace feldorin
