// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/core/simulation_state.h"
#include "shell/rules/lattice_commands.h"
#include "shell/rules/picture_record.h"

namespace feldorin {

// One report of the model, to be shown as a message box in turn.
struct WebReport {
    std::string text;
    ReportKind kind = ReportKind::Warning;
};

// What a call asked of the page: the reports to show, the About box, a dialog to open with its
// prefill, and whether the picture changed (or went, when there is no lattice any more).
struct WebOutcome {
    std::vector<WebReport> messages;
    bool about = false;
    std::optional<LatticeParams> paramsPrefill;
    std::optional<std::uint32_t> seedPrefill;
    bool pictureChanged = false;
};

// Holds the state ahead of the command logic that refers to it.
struct WebStateHolder {
    SimulationState webState;
};

// The window's commands for a page whose model runs in a Web Worker, where nothing may wait for
// the user: a dialog is a round trip. A command that needs a dialog (the parameters, the seed)
// declines at once and returns the dialog's prefill; the page shows the dialog, checks its fields
// with the window's rules (CheckParams, ParseSeed) and sends the accepted values back through
// AcceptParams or AcceptSeed, which run the command again with the dialog answered.
//
// Everything runs on the caller's thread, to its end: the page cancels a long operation by ending
// the worker and rebuilding the state with Restore from the last record, which fixes it exactly.
class CWebCommands : private WebStateHolder, public CLatticeCommands {
  public:
    CWebCommands();

    // A menu command's id (res/resource_ids.h); one that the menu does not show now does nothing.
    WebOutcome Command(int id);
    WebOutcome AcceptParams(const LatticeParams& params);
    // The seed dialog (Ctrl+R) is asked for by SeedDialog. Without a lattice both do nothing, as
    // the window's key does.
    WebOutcome SeedDialog();
    WebOutcome AcceptSeed(std::uint32_t seed);
    // The panel's P: the present lattice drawn anew at `p` from its own seed (OnProbability).
    // Without a lattice it does nothing.
    WebOutcome Probability(double p);

    // Makes the lattice of `record` from its seed and applies its ops in order through the
    // window's commands, then turns off the layers it does not show: the same state, ops and
    // picture as the window that made the record. A layer asked for whose op found nothing (the
    // lattice does not span) stays off, as it would in the window. A size that cannot be held is
    // refused as the dialog's would be, and the state is left as it was.
    WebOutcome Restore(const PictureRecord& record);

    // The picture on show, X pixels a row and Y rows, each word a pixel's R, G, B and opaque A
    // bytes in memory order (a canvas's ImageData); empty without a lattice.
    const std::vector<std::uint32_t>& Picture() const { return m_picture; }
    std::uint32_t PictureX() const { return m_pictureX; }
    std::uint32_t PictureY() const { return m_pictureY; }

  protected:
    bool RunLatticeParamsDlg(LatticeParams& params) override;
    void RunAboutDlg() override;
    bool RunSeedDlg(std::uint32_t& seed) override;
    bool ReserveImage(std::uint32_t pictureX, std::uint32_t pictureY) override;
    void ShowImage() override;
    void DiscardImage() override;
    std::uint64_t AvailableMemory() const override;

  private:
    // Runs one call with a fresh outcome and returns what it gathered.
    template <class Call>
    WebOutcome Gather(Call call);
    void RestoreOps(const std::vector<RecordedOp>& ops);

    WebOutcome m_outcome;
    std::optional<LatticeParams> m_paramsAnswer;
    std::optional<std::uint32_t> m_seedAnswer;
    std::vector<std::uint32_t> m_picture;
    std::vector<std::uint32_t> m_reserved;
    std::uint32_t m_pictureX = 0;
    std::uint32_t m_pictureY = 0;
};

// The alpha byte every picture word carries, so that the canvas shows it opaque.
inline constexpr std::uint32_t kOpaque = 0xFF000000;

}  // namespace feldorin
