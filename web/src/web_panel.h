// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/replay/invasion_replay.h"
#include "model/replay/path_replay.h"
#include "shell/rules/panel_geometry.h"
#include "shell/rules/picture_record.h"
#include "web/src/web_commands.h"

namespace feldorin {

// The worker's side of the page's panel (F2): what the window's CLatticePanel works out, over the
// page's commands. The calm colouring of the picture, the figures of the present state, and the
// frames of the last displacement's or the path's replay, as the window's replay view shows them.
//
// The figures, the calm colours and the replays cost a pass over the lattice or more each: they
// are made when first asked for and kept while the state they were made from lasts. That state
// is fixed by its size, P, seed and ops (the record's premise), so those are the key, not the
// grids' addresses, which a new lattice may reuse.
//
// `commands` must outlive the panel. Everything runs on the caller's thread, to its end.
class CWebPanel {
  public:
    explicit CWebPanel(CWebCommands& commands) : m_commands(commands) {}

    // The calm colouring by cluster size (picture/calm_colours.h) in place of the labels' own.
    void SetCalmColours(bool on) { m_bCalm = on; }
    bool CalmColours() const { return m_bCalm; }

    // The picture on show in the colouring chosen, as CWebCommands::Picture lays it out: the
    // commands' own, or composed again over the calm colours (the labels' own when the calm
    // table cannot be had, as the window does). Empty without a lattice.
    const std::vector<std::uint32_t>& Picture();
    // The commands' record at scale 1, with the colouring chosen. Requires a lattice.
    PictureRecord Record() const;

    // The figures as the window's panel lists them (FigureLines), worked out as it does; empty
    // without a lattice. Throws std::bad_alloc.
    const std::vector<std::pair<std::string, std::string>>& Figures();

    enum class Replay { Invasion, PathWave };
    enum class FrameStatus {
        // Nothing to replay: no displacement yet, or no path shown.
        None,
        // The replay or its frame could not be had.
        NoMemory,
        Shown,
    };
    // There is a replay of `kind` to show: a displacement has run on the present lattice, or the
    // path is on show.
    bool CanReplay(Replay kind) const;
    // One frame of a replay as the window's view shows it in a square of `side` device pixels:
    // `pixels` holds scale.width × scale.height words laid out as the picture's.
    struct PreviewFrame {
        FrameStatus status = FrameStatus::None;
        std::size_t frame = 0;
        std::size_t frames = 0;
        PreviewScale scale;
        std::vector<std::uint32_t> pixels;
    };
    // Frame `frame` of `kind`'s replay of the present state, the last one where it is larger;
    // the replay is made here when first asked for. In the colouring chosen, so that the last
    // frame is the picture on show (with the displacement, or the path, on). Requires side ≥ 1.
    const PreviewFrame& Frame(Replay kind, std::size_t frame, std::uint32_t side);

  private:
    // What the cached results were made from.
    struct Source {
        bool lattice = false;
        LatticeParams params;
        std::uint32_t seed = 0;
        std::vector<RecordedOp> ops;
        bool operator==(const Source&) const = default;
    };
    Source PresentSource() const;
    // Drops what was made from an earlier state.
    void Follow();
    // The replay of `kind`, made if need be; false when it cannot be had.
    bool MakeReplay(Replay kind);
    // The calm colours of the present state when they are chosen and can be had; null otherwise.
    const std::uint32_t* FrameColours();

    CWebCommands& m_commands;
    bool m_bCalm = false;
    Source m_source;
    std::optional<std::vector<std::uint32_t>> m_calmColours;
    std::vector<std::uint32_t> m_calmPicture;
    std::optional<std::vector<std::pair<std::string, std::string>>> m_figures;
    bool m_bFiguresPath = false;
    std::optional<InvasionReplay> m_invasion;
    std::optional<PathWaveReplay> m_pathWave;
    std::vector<std::uint32_t> m_frameImage;
    PreviewFrame m_preview;
};

}  // namespace feldorin
