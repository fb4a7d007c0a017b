// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/core/cancellation.h"

namespace feldorin {

namespace {

// Lets long work stop by exception: a scope installs its thread's token and later restores the
// previous one, so nested scopes must end in reverse order.
thread_local const CancelToken* tToken = nullptr;

}  // namespace

const char* OperationCancelled::what() const noexcept {
    return "operation cancelled";
}

CancelScope::CancelScope(const CancelToken& token) noexcept : previous_(tToken) {
    tToken = &token;
}

CancelScope::~CancelScope() {
    tToken = previous_;
}

void ThrowIfCancelled() {
    if (tToken != nullptr && tToken->Requested()) {
        throw OperationCancelled();
    }
}

}  // namespace feldorin
