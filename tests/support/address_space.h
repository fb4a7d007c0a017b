// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

#ifdef _WIN32

namespace feldorin::test {

// Windows has no limit of one process's address space that a process sets and lifts itself; the
// tests that hold one skip there.
inline constexpr bool kAddressSpaceLimits = false;
inline constexpr const char* kNoAddressSpaceLimits = "Windows has no address space limit";

class AddressSpaceLimit {
  public:
    explicit AddressSpaceLimit(std::uint64_t) {}
    static std::uint64_t InUsePlus(std::uint64_t headroom) { return headroom; }
};

}  // namespace feldorin::test

#else

#include <sys/resource.h>
#include <unistd.h>

#include <fstream>

namespace feldorin::test {

inline constexpr bool kAddressSpaceLimits = true;
inline constexpr const char* kNoAddressSpaceLimits = "";

// The address space the process uses now.
inline std::uint64_t AddressSpaceInUse() {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    statm >> pages;
    return pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

// Holds the process's address space to `bytes` for the life of the object, so that a large block
// really cannot be obtained.
class AddressSpaceLimit {
  public:
    explicit AddressSpaceLimit(std::uint64_t bytes) {
        getrlimit(RLIMIT_AS, &saved_);
        rlimit limited = saved_;
        limited.rlim_cur = static_cast<rlim_t>(bytes);
        setrlimit(RLIMIT_AS, &limited);
    }
    ~AddressSpaceLimit() { setrlimit(RLIMIT_AS, &saved_); }
    AddressSpaceLimit(const AddressSpaceLimit&) = delete;
    AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;

    // What is in use now plus `headroom`.
    static std::uint64_t InUsePlus(std::uint64_t headroom) {
        return AddressSpaceInUse() + headroom;
    }

  private:
    rlimit saved_{};
};

}  // namespace feldorin::test

#endif
