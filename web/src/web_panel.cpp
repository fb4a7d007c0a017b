// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/src/web_panel.h"

#include <algorithm>
#include <new>

#include "picture/calm_colours.h"
#include "picture/compose_image.h"
#include "picture/replay_frame.h"
#include "shell/rules/panel_figures.h"

namespace feldorin {

// Serves the panel's picture, figures and replay frames out of the state the commands hold,
// keeping the costly results between calls. Picture, Figures and Frame reach Follow before they
// read a kept result; it compares the present size, P, seed and ops with m_source and drops what
// belongs to an earlier state. CanReplay guards the replays, since MakeReplay reads the
// displacement and the path unchecked. The references handed out point at storage that a later
// call rewrites.
CWebPanel::Source CWebPanel::PresentSource() const {
    const SimulationState& s = m_commands.State();
    if (!s.lattice) {
        return {};
    }
    return {true,
            {s.lattice->rows, s.lattice->cols, s.probability},
            m_commands.Seed(),
            m_commands.Ops()};
}

void CWebPanel::Follow() {
    Source source = PresentSource();
    if (source == m_source) {
        return;
    }
    m_source = std::move(source);
    m_calmColours.reset();
    m_figures.reset();
    m_invasion.reset();
    m_pathWave.reset();
}

const std::uint32_t* CWebPanel::FrameColours() {
    // Null stands for the labels' own colours. Leaving before Follow is harmless: a table from an
    // earlier state may stay, but the next calm call drops it before use.
    if (!m_bCalm) {
        return nullptr;
    }
    Follow();
    // When the allocation fails the optional stays unset, so the next call tries again.
    if (!m_calmColours) {
        try {
            m_calmColours = feldorin::CalmColours(m_commands.State());
        } catch (const std::bad_alloc&) {
            return nullptr;  // the labels' own colours then, as the window does
        }
    }
    // An empty table counts as made and is not worked out again, yet callers get null for it.
    return m_calmColours->empty() ? nullptr : m_calmColours->data();
}

const std::vector<std::uint32_t>& CWebPanel::Picture() {
    const std::uint32_t* calm = FrameColours();
    if (calm == nullptr || !m_commands.State().lattice) {
        m_calmPicture = {};
        return m_commands.Picture();
    }
    const Matrix& lattice = *m_commands.State().lattice;
    try {
        m_calmPicture.resize(lattice.Size());
    } catch (const std::bad_alloc&) {
        m_calmPicture = {};
        return m_commands.Picture();
    }
    // `rows` is the number of cells in a picture line, so it serves as the stride.
    ComposeImageWith(m_commands.State(), m_commands.Flags(), calm, m_calmPicture.data(),
                     lattice.rows, kOpaque);
    return m_calmPicture;
}

PictureRecord CWebPanel::Record() const {
    PictureRecord record = m_commands.Record(1);
    record.calmColours = m_bCalm;
    return record;
}

const std::vector<std::pair<std::string, std::string>>& CWebPanel::Figures() {
    Follow();
    // Hiding the path takes its length off the list, and the flag is not part of Source, so it is
    // a second key here.
    const bool path = m_commands.Flags().path;
    if (m_figures && m_bFiguresPath == path) {
        return *m_figures;
    }
    const SimulationState& s = m_commands.State();
    if (!s.lattice || !s.colours) {
        m_figures.emplace();
    } else {
        // As the window's panel: the displacement's counts from its grid, without its replay.
        PanelFigures figures = ComputeFigures(s, m_commands.Seed(), path, nullptr);
        // An inlet is there only once a displacement has run, which is what lets its grid be
        // dereferenced.
        if (m_commands.DisplacementInlet()) {
            const DisplacementCounts counts = CountDisplacement(*s.displacement);
            figures.displacedCells = counts.displaced;
            figures.trappedCells = counts.trapped;
        }
        m_figures = FigureLines(figures);
    }
    // Set last: if working out the lines throws, older lines keep the flag they were made for.
    m_bFiguresPath = path;
    return *m_figures;
}

bool CWebPanel::CanReplay(Replay kind) const {
    const SimulationState& s = m_commands.State();
    if (!s.lattice) {
        return false;
    }
    if (kind == Replay::Invasion) {
        return m_commands.DisplacementInlet().has_value();
    }
    // MakeReplay takes the path's last cell at Size() - 1, which would wrap round on an empty
    // path.
    return s.path && m_commands.Flags().path && s.path->Size() != 0;
}

bool CWebPanel::MakeReplay(Replay kind) {
    Follow();
    const SimulationState& s = m_commands.State();
    try {
        if (kind == Replay::Invasion && !m_invasion) {
            m_invasion = ReplayInvasion(*s.displacement, *m_commands.DisplacementInlet());
        } else if (kind == Replay::PathWave && !m_pathWave) {
            m_pathWave = ReplayPathWave(*s.lattice, s.maxLabel, (*s.path)[s.path->Size() - 1]);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

const CWebPanel::PreviewFrame& CWebPanel::Frame(Replay kind, std::size_t frame,
                                                std::uint32_t side) {
    PreviewFrame& preview = m_preview;
    preview.frame = 0;
    preview.frames = 0;
    if (!CanReplay(kind)) {
        preview.status = FrameStatus::None;
        return preview;
    }
    // Set ahead of the work, so that each early return below already carries it.
    preview.status = FrameStatus::NoMemory;
    if (!MakeReplay(kind)) {
        return preview;
    }
    const SimulationState& s = m_commands.State();
    const Matrix& lattice = *s.lattice;
    const std::size_t frames =
        kind == Replay::Invasion ? InvasionFrames(*m_invasion) : PathWaveFrames(*m_pathWave);
    const std::uint32_t* colours = FrameColours();
    const PreviewScale scale = FitPreview(lattice.rows, lattice.cols, side);
    try {
        m_frameImage.resize(lattice.Size());
        preview.pixels.resize(std::size_t{scale.width} * scale.height);
    } catch (const std::bad_alloc&) {
        m_frameImage = {};
        preview.pixels = {};
        return preview;
    }
    // With 91 frames, a request for frame 95 gives frame 90.
    preview.frame = std::min(frame, frames - 1);
    preview.frames = frames;
    preview.scale = scale;
    if (kind == Replay::Invasion) {
        ComposeInvasionFrame(s, m_commands.Flags(), *m_invasion, preview.frame, m_frameImage.data(),
                             lattice.rows, kOpaque, colours);
    } else {
        ComposePathWaveFrame(s, m_commands.Flags(), *m_pathWave, preview.frame, m_frameImage.data(),
                             lattice.rows, kOpaque, colours);
    }
    // As the window's view: each cell a cellPixels square, every cellStep-th cell of a line.
    for (std::uint32_t py = 0; py < scale.height; ++py) {
        const std::size_t y = std::size_t{py} / scale.cellPixels * scale.cellStep;
        const std::uint32_t* from = m_frameImage.data() + y * lattice.rows;
        std::uint32_t* to = preview.pixels.data() + std::size_t{py} * scale.width;
        for (std::uint32_t px = 0; px < scale.width; ++px) {
            to[px] = from[std::size_t{px} / scale.cellPixels * scale.cellStep];
        }
    }
    preview.status = FrameStatus::Shown;
    return preview;
}

}  // namespace feldorin
