// SPDX-License-Identifier: GPL-3.0-or-later
// feldorin-cli: the percolation model without a window. Every run takes its seed from the
// command line, so equal arguments give equal output.
#include <chrono>
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "cli/command_line.h"
#include "cli/distributed.h"
#include "cli/platform.h"
#include "cli/signals.h"
#include "model/core/storage_error.h"

namespace {

std::string OneLine(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

// Of a job's processes, only the first says why the job failed: they all fail alike. The others
// wait a moment before their status reaches the launcher, which ends the whole job on the first
// failing status it sees: else it could stop the first process before it has said why (a bad
// argument fails every process at once). The launcher ends them as soon as the first has failed.
int Fail(const std::string& message) {
    if (feldorin::cli::IsReportingProcess()) {
        std::fprintf(stderr, "feldorin-cli: error: %s\n", OneLine(message).c_str());
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    return 2;
}

}  // namespace

#ifdef FELDORIN_ALLOCATION_FAILURE_HOOK
// The test build's hook, which makes an allocation fail as the environment says.
void ArmAllocationFailureFromEnvironment();
#endif

int main(int argc, char** argv) {
    using namespace feldorin::cli;
    platform::MakeStandardDescriptorsValid();
    // Where the system hands over arguments in another encoding (Windows), they are read again
    // in UTF-8, which every path of the program is in.
    std::vector<std::string> utf8Args;
    std::vector<char*> utf8Argv;
    if (platform::ArgumentsInUtf8(utf8Args)) {
        for (std::string& arg : utf8Args) {
            utf8Argv.push_back(arg.data());
        }
        utf8Argv.push_back(nullptr);
        argc = static_cast<int>(utf8Args.size());
        argv = utf8Argv.data();
    }
    WatchSignals();
#ifdef FELDORIN_ALLOCATION_FAILURE_HOOK
    ArmAllocationFailureFromEnvironment();
#endif
    try {
        Execute(ParseCommandLine(argc, argv));
    } catch (const UsageError& e) {
        return Fail(e.what());
    } catch (const RunError& e) {
        return Fail(e.what());
    } catch (const feldorin::StorageError& e) {
        return Fail(e.what());
    } catch (const std::bad_alloc&) {
        return Fail("not enough memory");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "feldorin-cli: internal error: %s\n", OneLine(e.what()).c_str());
        return 1;
    }
    return 0;
}
