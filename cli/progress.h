// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace feldorin::cli {

// A one-line progress bar on standard error, redrawn in place, and cleared when the object goes.
// Shows nothing when `shown` is false (standard error is not a terminal). `unit` names what is
// counted.
class Progress {
  public:
    Progress(bool shown, std::uint64_t total, const char* unit = "samples")
        : shown_(shown), total_(total), unit_(unit) {}
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // `done` of the total samples finished; `p` the probability being worked on, or a negative
    // value when the samples cover every P at once.
    void Show(std::uint64_t done, double p = -1) const;

  private:
    bool shown_;
    std::uint64_t total_;
    const char* unit_;
};

}  // namespace feldorin::cli
