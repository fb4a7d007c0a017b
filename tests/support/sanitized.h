// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace feldorin::test {

// Whether this build runs under a sanitizer. Its runtime reserves far more address space than any
// memory limit a test could set, and its allocator holds on to freed memory, so tests of memory
// limits and of memory growth are skipped there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

}  // namespace feldorin::test
