// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <string>

namespace feldorin::cli {

// Runs a job whose output is one table on every process of the ProcessGroup. `prepare` runs on
// every process, then the first process opens `output` ("-" for standard output): a failure so
// far on any process ends the job on every one before any work. Then `make` runs on every
// process (a collective call); the first process writes the text it gives and commits the file
// only when no process failed, so a failure anywhere leaves no file. Throws the first failure
// by rank on every process (ProcessGroup::Agree).
void RunTableJob(const std::string& output, const std::function<void()>& prepare,
                 const std::function<std::string()>& make);

}  // namespace feldorin::cli
