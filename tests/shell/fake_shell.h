// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "model/lattice/lattice.h"
#include "picture/compose_image.h"
#include "shell/rules/lattice_commands.h"

namespace feldorin::test {

// Guards the fake's own bookkeeping; this one does nothing.
struct NoPause {};

// The window's side played by a recorder: dialogs answer from a script, pictures are counted and
// the last one kept, composed by the picture rule. `Pause` is held while the fake keeps its
// records, which stand for the platform rather than the code under test.
template <class Pause = NoPause>
class FakeShellOf : public CLatticeCommands {
  public:
    FakeShellOf() : CLatticeCommands(state) {
        state.clock = [this] { return ++seed; };
        state.messageHandler = [this](std::string_view text, ReportKind) {
            [[maybe_unused]] const Pause pause;
            messages.emplace_back(text);
        };
    }

    // Answers of the parameters dialog in turn: a value accepts, nullopt cancels.
    std::deque<std::optional<LatticeParams>> answers;
    std::vector<LatticeParams> prefills;
    int aboutRuns = 0;
    bool imageAvailable = true;
    std::uint64_t memory = std::uint64_t{1} << 40;
    int shows = 0;
    int discards = 0;
    std::vector<DisplayFlags> shownFlags;
    std::vector<std::string> messages;
    std::vector<std::uint32_t> picture;  // empty once discarded
    std::uint32_t seed = 100;
    SimulationState state;

    // Accepts the parameters dialog once with these values.
    void Accept(LatticeParams params) {
        answers.push_back(params);
        OnLatticeParams();
    }

  protected:
    bool RunLatticeParamsDlg(LatticeParams& params) override {
        [[maybe_unused]] const Pause pause;
        prefills.push_back(params);
        const std::optional<LatticeParams> answer = answers.front();
        answers.pop_front();
        if (answer) {
            params = *answer;
        }
        return answer.has_value();
    }
    void RunAboutDlg() override { ++aboutRuns; }
    bool ReserveImage(std::uint32_t, std::uint32_t) override { return imageAvailable; }
    std::uint64_t AvailableMemory() const override { return memory; }
    void ShowImage() override {
        [[maybe_unused]] const Pause pause;
        // What the picture needs must be there whenever it is composed.
        EXPECT_NE(State().lattice, nullptr);
        EXPECT_EQ(Flags().path, State().path != nullptr);
        if (Flags().displacement) {
            EXPECT_NE(State().displacement, nullptr);
        }
        ++shows;
        shownFlags.push_back(Flags());
        const Matrix& lattice = *State().lattice;
        picture.assign(lattice.Size(), 0);
        ComposeImage(State(), Flags(), picture.data(), lattice.rows);
    }
    void DiscardImage() override {
        [[maybe_unused]] const Pause pause;
        ++discards;
        picture.clear();
    }
};

using FakeShell = FakeShellOf<>;

// A 60 × 60 lattice at P = 0.75 spans with every seed used here; at P = 0.2 none does.
constexpr LatticeParams kSpanning{60, 60, 0.75};
constexpr LatticeParams kNotSpanning{60, 60, 0.2};

}  // namespace feldorin::test
