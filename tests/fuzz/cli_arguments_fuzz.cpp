// SPDX-License-Identifier: GPL-3.0-or-later
// Any command line either parses into settings within their ranges or is refused with a
// UsageError; nothing else may happen. The input is the argument list, NUL-separated.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include "cli/arguments.h"
#include "cli/command_line.h"
#include "cli/limits.h"
#include "model/core/storage_error.h"

namespace {

// Aborts instead of using assert, so a failed check still stops the run in a build with NDEBUG,
// and the catch below cannot swallow it as it could an exception.
void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void CheckSize(feldorin::cli::LatticeSize size) {
    Check(size.x >= 1 && size.y >= 1);
    // Widened before multiplying: in 32 bits, 65536 × 65536 would wrap to 0 and pass as a small
    // lattice.
    Check(std::uint64_t{size.x} * size.y <= feldorin::kMaxCells);
}

void CheckProbability(double p) {
    // A NaN fails both comparisons, so it is rejected too.
    Check(p >= 0.0 && p <= 1.0);
}

// Both ends of the range are allowed values.
bool Within(std::uint32_t value, feldorin::cli::CountRange range) {
    return value >= range.least && value <= range.most;
}

// Holds no settings to check, but std::visit needs a call that compiles for every alternative of
// the parsed result.
void CheckInRange(const feldorin::cli::Printed&) {}

void CheckInRange(const feldorin::cli::DumpJob& job) {
    CheckSize(job.run.size);
    CheckProbability(job.run.p);
}

void CheckInRange(const feldorin::cli::RenderJob& job) {
    CheckSize(job.run.size);
    CheckProbability(job.run.p);
    Check(Within(job.scale, feldorin::cli::kScaleRange));
    Check(!job.output.empty());
}

void CheckInRange(const feldorin::cli::SweepJob& job) {
    CheckSize(job.sweep.size);
    // Checked apart from the loop, which would pass an empty list without a single check.
    Check(!job.sweep.probabilities.empty());
    for (const double p : job.sweep.probabilities) {
        CheckProbability(p);
    }
    Check(Within(job.sweep.samples, feldorin::cli::kSamplesRange));
    Check(Within(job.sweep.threads, feldorin::cli::kThreadsRange));
}

void CheckInRange(const feldorin::cli::CurveJob& job) {
    CheckSize(job.curve.size);
    Check(!job.curve.probabilities.empty());
    for (const double p : job.curve.probabilities) {
        CheckProbability(p);
    }
    Check(Within(job.curve.samples, feldorin::cli::kSamplesRange));
    Check(Within(job.curve.threads, feldorin::cli::kThreadsRange));
}

void CheckInRange(const feldorin::cli::SizesJob& job) {
    CheckSize(job.sizes.size);
    Check(!job.sizes.probabilities.empty());
    for (const double p : job.sizes.probabilities) {
        CheckProbability(p);
    }
    Check(Within(job.sizes.samples, feldorin::cli::kSamplesRange));
    Check(Within(job.sizes.threads, feldorin::cli::kThreadsRange));
}

void CheckInRange(const feldorin::cli::ConvolveJob& job) {
    Check(!job.probabilities.empty());
    for (const double p : job.probabilities) {
        CheckProbability(p);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args{"feldorin-cli"};
    std::string current;
    // "a", NUL, "b" gives the program name, "a" and "b". Once 24 entries are reached, the rest of
    // the input is dropped.
    for (std::size_t i = 0; i < size && args.size() < 24; ++i) {
        if (data[i] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    // The last argument has no NUL after it, so empty input still yields one empty argument.
    args.push_back(current);
    // Help and version texts are printed, which says nothing about the parse.
    for (const std::string& arg : args) {
        if (arg.find("-h") != std::string::npos || arg.find("--v") != std::string::npos) {
            return 0;
        }
    }
    // These pointers borrow from args, which must stay unchanged until the parse is done.
    std::vector<const char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(arg.c_str());
    }
    try {
        // The job's type picks the CheckInRange overload. An exception other than UsageError
        // escapes and ends the run as a failure.
        std::visit([](const auto& job) { CheckInRange(job); },
                   feldorin::cli::ParseCommandLine(static_cast<int>(argv.size()), argv.data()));
    } catch (const feldorin::cli::UsageError&) {
    }
    return 0;
}
