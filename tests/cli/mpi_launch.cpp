// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/cli/mpi_launch.h"

#include <unistd.h>

#include "tests/cli/run_cli.h"

namespace feldorin::test {

bool CanLaunchMpi() {
    static const bool can = [] {
        const std::string mpirun = FELDORIN_MPIEXEC;
        return !mpirun.empty() && access(mpirun.c_str(), X_OK) == 0 &&
               RunCli({"--version"}).out.find("MPI: yes") != std::string::npos;
    }();
    return can;
}

// The processes on this machine inherit mpirun's environment.
std::vector<std::string> MpiLauncher(int processes) {
    return {FELDORIN_MPIEXEC,
            "--allow-run-as-root",
            "--oversubscribe",
            "--bind-to",
            "none",
            "-n",
            std::to_string(processes)};
}

// The suppressions name Open MPI's libraries, so LeakSanitizer must see whole stacks (its fast
// unwinder stops in libraries built without frame pointers) and the plugins must stay loaded to
// the end, or their frames have no module.
std::vector<std::string> MpiEnvironment() {
    return {std::string("LSAN_OPTIONS=print_suppressions=0:fast_unwind_on_malloc=0:suppressions=") +
                FELDORIN_SOURCE_DIR + "/tests/cli/open_mpi.supp",
            "OMPI_MCA_mca_base_component_disable_dlclose=1"};
}

}  // namespace feldorin::test
