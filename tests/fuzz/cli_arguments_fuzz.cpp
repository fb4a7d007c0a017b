// SPDX-License-Identifier: GPL-3.0-or-later
// Any command line either parses into settings within their ranges or is refused with a
// UsageError; nothing else may happen. The input is the argument list, NUL-separated.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/command_line.h"
#include "model/core/storage_error.h"

namespace {

using feldorin::cli::Invocation;

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void CheckSize(feldorin::cli::LatticeSize size) {
    Check(size.x >= 1 && size.y >= 1);
    Check(std::uint64_t{size.x} * size.y <= feldorin::kMaxCells);
}

void CheckProbability(double p) {
    Check(p >= 0.0 && p <= 1.0);
}

void CheckInRange(const Invocation& invocation) {
    switch (invocation.command) {
        case Invocation::Command::Exit:
            return;
        case Invocation::Command::Dump:
        case Invocation::Command::Render:
            CheckSize(invocation.run.size);
            CheckProbability(invocation.run.p);
            Check(invocation.scale >= 1 && invocation.scale <= 65536);
            Check(invocation.command != Invocation::Command::Render || !invocation.output.empty());
            return;
        case Invocation::Command::Sweep:
            CheckSize(invocation.sweep.size);
            Check(!invocation.sweep.probabilities.empty());
            for (const double p : invocation.sweep.probabilities) {
                CheckProbability(p);
            }
            Check(invocation.sweep.samples >= 1);
            Check(invocation.sweep.threads >= 1 && invocation.sweep.threads <= 4096);
            return;
    }
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args{"feldorin-cli"};
    std::string current;
    for (std::size_t i = 0; i < size && args.size() < 24; ++i) {
        if (data[i] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    args.push_back(current);
    // Help and version texts are printed, which says nothing about the parse.
    for (const std::string& arg : args) {
        if (arg.find("-h") != std::string::npos || arg.find("--v") != std::string::npos) {
            return 0;
        }
    }
    std::vector<const char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(arg.c_str());
    }
    try {
        CheckInRange(feldorin::cli::ParseCommandLine(static_cast<int>(argv.size()), argv.data()));
    } catch (const feldorin::cli::UsageError&) {
    }
    return 0;
}
