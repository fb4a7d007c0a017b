// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/signals.h"

#include <atomic>
#include <cassert>
#include <cstring>

#include "cli/platform.h"

namespace feldorin::cli {

namespace {

// Read by the handler, so a plain array of characters.
char pendingPath[kLongestRemovablePath + 1];
std::atomic<bool> pending{false};

std::atomic<bool> deferring{false};
std::atomic<int> deferred{0};

void EndNow(int signal) {
    if (pending.load()) {
        platform::RemoveFromHandler(pendingPath);
    }
    platform::RaiseWithDefault(signal);
}

// The signal is noted before `deferring` is read, and the end of a deferral clears `deferring`
// before it takes the note: whichever comes second ends the program, so none is lost.
extern "C" void OnEndingSignal(int signal) {
    if (!platform::IsDeferrable(signal)) {
        EndNow(signal);
        return;
    }
    deferred.store(signal);
    if (!deferring.load()) {
        if (const int s = deferred.exchange(0)) {
            EndNow(s);
        }
    }
}

}  // namespace

void WatchSignals() {
    static const bool installed = [] {
        for (const int s : platform::EndingSignals()) {
            platform::CatchUnlessIgnored(s, OnEndingSignal);
        }
        return true;
    }();
    (void)installed;
}

void RemoveOnSignal(const std::string& path) {
    assert(path.size() <= kLongestRemovablePath && "checked by the caller");
    WatchSignals();
    pending.store(false);
    std::memcpy(pendingPath, path.c_str(), path.size() + 1);
    pending.store(true);
}

void ForgetRemoval() {
    pending.store(false);
}

SignalsDeferred::SignalsDeferred() {
    WatchSignals();
    deferring.store(true);
}

SignalsDeferred::~SignalsDeferred() {
    deferring.store(false);
    if (const int s = deferred.exchange(0)) {
        EndNow(s);
    }
}

}  // namespace feldorin::cli
