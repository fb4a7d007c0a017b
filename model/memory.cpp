#include "memory.h"

#include <fstream>
#include <limits>
#include <string>

namespace feldorin {

namespace {

// Below this a request is not worth a look at /proc.
constexpr std::uint64_t kLargeBlock = std::uint64_t{64} << 20;

}  // namespace

std::uint64_t AvailableMemory() {
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    std::uint64_t kilobytes = 0;
    std::string unit;
    while (meminfo >> key >> kilobytes >> unit) {
        if (key == "MemAvailable:") {
            return kilobytes * 1024;
        }
    }
    return std::numeric_limits<std::uint64_t>::max();
}

bool MemoryCanHold(std::uint64_t bytes) { return bytes < kLargeBlock || bytes <= AvailableMemory(); }

}  // namespace feldorin
