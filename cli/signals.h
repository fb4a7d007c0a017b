// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>

namespace feldorin::cli {

// The owner of the signals that end the program (SIGINT, SIGTERM, SIGHUP, SIGPIPE): the other
// modules say what must happen when one comes, and this one installs the handlers, once. A signal
// ignored when the program started stays ignored (nohup). Otherwise the signal removes the file
// registered for removal, if any, and then ends the program by its default action, so that the exit
// status is the signal's.

// Installs the handlers now, as the program starts, so that they are in place before any file is
// made (the calls below install them too, once, where this was not called).
void WatchSignals();

// The longest path RemoveOnSignal takes: the longest Linux takes.
inline constexpr std::size_t kLongestRemovablePath = 4095;

// The file to remove should a signal end the program, one at a time, its path no longer than
// kLongestRemovablePath.
void RemoveOnSignal(const std::string& path);
// The registered file is no longer to be removed.
void ForgetRemoval();

// While one of these lives, SIGINT, SIGTERM and SIGHUP wait; the last that came ends the program
// when it goes. For a few writes that must be whole (a checkpoint's records), from one thread at
// a time.
class SignalsDeferred {
  public:
    SignalsDeferred();
    ~SignalsDeferred();
    SignalsDeferred(const SignalsDeferred&) = delete;
    SignalsDeferred& operator=(const SignalsDeferred&) = delete;
};

}  // namespace feldorin::cli
