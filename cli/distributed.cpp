// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/distributed.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <new>
#include <thread>
#include <vector>

#ifdef FELDORIN_MPI
#include <mpi.h>
#endif

#include "cli/arguments.h"
#include "cli/platform.h"
#include "model/core/storage_error.h"

namespace feldorin::cli {

namespace {

// A whole number from the environment, or none.
std::optional<long> Environment(const char* name) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') {
        return std::nullopt;
    }
    long value = 0;
    const char* end = text + std::char_traits<char>::length(text);
    const auto [stop, error] = std::from_chars(text, end, value);
    return error == std::errc{} && stop == end ? std::optional(value) : std::nullopt;
}

// The first of the launchers' variables that is set: Open MPI's mpirun, PMIx (srun --mpi=pmix),
// PMI (MPICH's hydra, srun --mpi=pmi2), and Slurm's own for a task started by srun.
std::optional<long> FirstOf(std::initializer_list<const char*> names) {
    for (const char* name : names) {
        if (const auto value = Environment(name)) {
            return value;
        }
    }
    return std::nullopt;
}

std::optional<long> LaunchedRank() {
    return FirstOf({"OMPI_COMM_WORLD_RANK", "PMIX_RANK", "PMI_RANK", "SLURM_PROCID"});
}

std::optional<long> LaunchedSize() {
    // Not SLURM_NTASKS: a batch script has it too, and a program it starts without srun is alone.
    return FirstOf({"OMPI_COMM_WORLD_SIZE", "PMI_SIZE", "SLURM_STEP_NUM_TASKS"});
}

}  // namespace

bool IsReportingProcess() {
    return LaunchedRank().value_or(0) == 0;
}

unsigned DefaultThreads() {
    const unsigned machine = std::max(1u, std::thread::hardware_concurrency());
    const unsigned allowed = platform::AllowedCpus();
    if (allowed != 0 && allowed < machine) {
        return allowed;  // the launcher (or taskset, or a cgroup) gave this process these CPUs
    }
    const long local =
        FirstOf({"OMPI_COMM_WORLD_LOCAL_SIZE", "MPI_LOCALNRANKS", "SLURM_NTASKS_PER_NODE"})
            .value_or(1);
    return std::max(1u, machine / static_cast<unsigned>(std::max(1L, local)));
}

std::string FailureText(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
        return "not enough memory";
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown failure";
    }
}

#ifdef FELDORIN_MPI

const char* MpiSupport() {
    return "yes";
}

ProcessGroup::ProcessGroup() {
    const long launched = LaunchedSize().value_or(1);
    if (launched <= 1) {
        return;
    }
    int initialised = 0;
    MPI_Initialized(&initialised);
    if (!initialised) {
        // Only the thread that made the group talks to the others; the workers never do.
        int provided = 0;
        if (MPI_Init_thread(nullptr, nullptr, MPI_THREAD_FUNNELED, &provided) != MPI_SUCCESS) {
            throw RunError("cannot start MPI");
        }
        started_ = true;
    }
    // Errors are returned, not fatal, so that a failed call ends the job with a message.
    MPI_Comm_set_errhandler(MPI_COMM_WORLD, MPI_ERRORS_RETURN);
    MPI_Comm_rank(MPI_COMM_WORLD, &rank_);
    MPI_Comm_size(MPI_COMM_WORLD, &size_);
    if (size_ != launched) {
        // Each process would run the whole job alone and write the same output.
        throw RunError("the launcher started " + std::to_string(launched) +
                       " processes, but MPI sees " + std::to_string(size_) +
                       " (is the program built with the MPI the launcher uses?)");
    }
}

ProcessGroup::~ProcessGroup() {
    if (started_) {
        MPI_Finalize();
    }
}

namespace {

constexpr char kUsage = 'u';

// The first character of a failure's text as Agree passes it on: whether the input was bad.
std::string KindOf(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const UsageError&) {
        return std::string(1, kUsage);
    } catch (...) {
        return "r";
    }
}

void Check(int code, const char* what) {
    if (code != MPI_SUCCESS) {
        char text[MPI_MAX_ERROR_STRING];
        int length = 0;
        MPI_Error_string(code, text, &length);
        throw RunError(std::string("MPI ") + what + " failed: " + std::string(text, length));
    }
}

}  // namespace

void ProcessGroup::Send(int to, int tag, std::string_view bytes) const {
    assert(bytes.size() <= static_cast<std::size_t>(std::numeric_limits<int>::max()));
    Check(MPI_Send(bytes.data(), static_cast<int>(bytes.size()), MPI_BYTE, to, tag, MPI_COMM_WORLD),
          "send");
}

std::optional<ProcessGroup::Message> ProcessGroup::Poll() const {
    if (!started_ && size_ == 1) {
        return std::nullopt;  // alone, and MPI may not have been started
    }
    int waiting = 0;
    MPI_Status status;
    Check(MPI_Iprobe(MPI_ANY_SOURCE, MPI_ANY_TAG, MPI_COMM_WORLD, &waiting, &status), "probe");
    if (!waiting) {
        return std::nullopt;
    }
    int count = 0;
    Check(MPI_Get_count(&status, MPI_BYTE, &count), "count");
    Message message{status.MPI_SOURCE, status.MPI_TAG,
                    std::string(static_cast<std::size_t>(count), '\0')};
    Check(MPI_Recv(message.bytes.data(), count, MPI_BYTE, status.MPI_SOURCE, status.MPI_TAG,
                   MPI_COMM_WORLD, MPI_STATUS_IGNORE),
          "receive");
    return message;
}

void ProcessGroup::Agree(std::exception_ptr failure) const {
    if (size_ == 1) {
        if (failure) {
            std::rethrow_exception(failure);
        }
        return;
    }
    // A failure is its kind, one character, then its text.
    const std::string text = failure ? KindOf(failure) + FailureText(failure) : std::string();
    // Every process learns every text's length, then the first failing process's text.
    std::vector<int> lengths(static_cast<std::size_t>(size_));
    int mine = static_cast<int>(text.size());
    Check(MPI_Allgather(&mine, 1, MPI_INT, lengths.data(), 1, MPI_INT, MPI_COMM_WORLD),
          "all-gather");
    const auto first = std::find_if(lengths.begin(), lengths.end(), [](int n) { return n != 0; });
    if (first == lengths.end()) {
        return;
    }
    const int root = static_cast<int>(first - lengths.begin());
    std::string message =
        root == rank_ ? text : std::string(static_cast<std::size_t>(*first), '\0');
    Check(MPI_Bcast(message.data(), *first, MPI_CHAR, root, MPI_COMM_WORLD), "broadcast");
    if (failure) {
        std::rethrow_exception(failure);
    }
    const std::string words = "process " + std::to_string(root) + " of " + std::to_string(size_) +
                              ": " + message.substr(1);
    if (message.front() == kUsage) {
        throw UsageError(words);
    }
    throw RunError(words);
}

std::vector<std::uint64_t> ProcessGroup::Gather(std::uint64_t value) const {
    if (size_ == 1) {
        return {value};
    }
    const unsigned long long in = value;
    std::vector<unsigned long long> out(static_cast<std::size_t>(size_));
    Check(MPI_Allgather(&in, 1, MPI_UNSIGNED_LONG_LONG, out.data(), 1, MPI_UNSIGNED_LONG_LONG,
                        MPI_COMM_WORLD),
          "all-gather");
    return std::vector<std::uint64_t>(out.begin(), out.end());
}

#else  // one process alone

const char* MpiSupport() {
    return "no";
}

ProcessGroup::ProcessGroup() {
    if (LaunchedSize().value_or(1) > 1) {  // each process would run the whole job
        throw RunError("started by an MPI launcher, but built without MPI");
    }
}

ProcessGroup::~ProcessGroup() = default;

void ProcessGroup::Send(int, int, std::string_view) const {
    assert(!"a process alone sends nothing");
}

std::optional<ProcessGroup::Message> ProcessGroup::Poll() const {
    return std::nullopt;
}

void ProcessGroup::Agree(std::exception_ptr failure) const {
    if (failure) {
        std::rethrow_exception(failure);
    }
}

std::vector<std::uint64_t> ProcessGroup::Gather(std::uint64_t value) const {
    return {value};
}

#endif

ProcessGroup& ProcessGroup::Get() {
    static ProcessGroup group;
    return group;
}

}  // namespace feldorin::cli
