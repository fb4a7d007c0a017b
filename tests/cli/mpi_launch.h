// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

namespace feldorin::test {

// Whether feldorin-cli can be run under mpirun here: it was built with MPI and mpirun was found.
bool CanLaunchMpi();

// mpirun with its path and what the tests need to start `processes` processes of one job on this
// machine, as root and with more processes than cores.
std::vector<std::string> MpiLauncher(int processes);

// What the program's processes under mpirun need in their environment for the sanitizers: Open
// MPI keeps some of its own memory to the end, which LeakSanitizer is told to pass over.
std::vector<std::string> MpiEnvironment();

}  // namespace feldorin::test
