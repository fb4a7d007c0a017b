// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/table_job.h"

#include <exception>
#include <memory>
#include <optional>

#include "cli/distributed.h"
#include "cli/output_file.h"

namespace feldorin::cli {

// Runs the job in three stages, each ending in a collective Agree. Exceptions are held in
// `failure` until then, since a process that left early would miss the call the others make. Only
// the first process touches the file.
void RunTableJob(const std::string& output, const std::function<void()>& prepare,
                 const std::function<std::string()>& make) {
    const ProcessGroup& group = ProcessGroup::Get();
    const bool first = group.Rank() == 0;
    std::optional<OutputFile> file;
    std::exception_ptr failure;
    try {
        prepare();
        if (first) {
            file.emplace(output);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Returns only when no process failed, so `failure` is still null for the next stage.
    group.Agree(failure);

    try {
        const std::string text = make();
        if (first) {
            file->Write(text);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    group.Agree(failure);

    try {
        if (first) {
            file->Commit();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Carries a failed commit to the processes that had nothing to commit.
    group.Agree(failure);
}

}  // namespace feldorin::cli
