// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace feldorin::cli {

// The processes a launcher (mpirun, srun) started for one job, or this process alone. MPI is
// started on the first call of Get, and only when a launcher's environment says that there are
// peers, so a plain run (and the fuzz target, which only parses) never needs MPI; it is finished
// when the program exits. Every call but Get is made from the thread that called Get.
class ProcessGroup {
  public:
    static ProcessGroup& Get();

    int Rank() const { return rank_; }
    int Size() const { return size_; }

    struct Message {
        int from = 0;
        int tag = 0;
        std::string bytes;
    };
    // Sends `bytes` to process `to` with a tag of the caller's; returns once the buffer may go.
    void Send(int to, int tag, std::string_view bytes) const;
    // The next message to this process, from any process, without waiting; none when none came.
    std::optional<Message> Poll() const;

    // Collective: every process calls it with its own failure or none. Returns when no process
    // failed; otherwise throws on every process, the first failure by rank: a process rethrows its
    // own, the others its text as a UsageError when it was one, else as a RunError.
    void Agree(std::exception_ptr failure) const;

    // Collective: every process's `value`, by rank.
    std::vector<std::uint64_t> Gather(std::uint64_t value) const;

  private:
    ProcessGroup();
    ~ProcessGroup();

    int rank_ = 0;
    int size_ = 1;
    bool started_ = false;  // MPI was started here and must be finished
};

// The text a failure is reported with: what it says, "not enough memory" for std::bad_alloc.
std::string FailureText(std::exception_ptr failure);

// Whether this process reports errors: the first process of a launched job, or a process alone.
// Read from the launcher's environment, so it needs no MPI.
bool IsReportingProcess();

// The threads a job's process takes when not told: the CPUs it may run on, shared with the
// job's other processes on the same machine unless the launcher has bound it to fewer.
unsigned DefaultThreads();

// "yes" when the program was built with MPI.
const char* MpiSupport();

}  // namespace feldorin::cli
