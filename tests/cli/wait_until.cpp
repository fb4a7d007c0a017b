// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/cli/wait_until.h"

#include <sys/wait.h>

#include <thread>

namespace feldorin::test {

namespace {

// WNOWAIT leaves an ended process to be waited for, by CliProcess::Finish.
bool Ended(int pid) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
           info.si_pid != 0;
}

}  // namespace

bool WaitUntil(const CliProcess& process, const std::function<bool()>& ready,
               std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!ready()) {
        if (Ended(process.Pid()) || std::chrono::steady_clock::now() > end) {
            return ready();  // what it was waiting for may have come just before the end
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

}  // namespace feldorin::test
