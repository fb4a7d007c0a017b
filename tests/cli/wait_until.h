// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <functional>

#include "tests/cli/run_cli.h"

namespace feldorin::test {

// Polls `ready` until it holds (true), or until `process` has ended or `deadline` has passed
// (false), so that a test waiting for something of a running feldorin-cli fails in place of
// hanging. The process is left to be finished.
bool WaitUntil(const CliProcess& process, const std::function<bool()>& ready,
               std::chrono::milliseconds deadline = std::chrono::seconds(60));

}  // namespace feldorin::test
