// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/src/web_commands.h"

#include <algorithm>
#include <limits>
#include <new>
#include <utility>

#include "model/core/memory.h"
#include "picture/compose_image.h"

namespace feldorin {

CWebCommands::CWebCommands() : CLatticeCommands(webState) {
    webState.messageHandler = [this](std::string_view text, ReportKind kind) {
        m_outcome.messages.push_back({std::string(text), kind});
    };
}

template <class Call>
WebOutcome CWebCommands::Gather(Call call) {
    m_outcome = {};
    call();
    return std::exchange(m_outcome, {});
}

WebOutcome CWebCommands::Command(int id) {
    // Only what the menu shows now can be chosen, as in the window: a path or a displacement
    // without a lattice, or a new path while none is shown, is no command.
    const std::vector<MenuItem> items = MenuItems();
    const bool shown = id != 0 && std::any_of(items.begin(), items.end(),
                                              [id](const MenuItem& item) { return item.id == id; });
    return Gather([&] {
        if (shown) {
            OnCommand(id);
        }
    });
}

WebOutcome CWebCommands::AcceptParams(const LatticeParams& params) {
    m_paramsAnswer = params;
    return Gather([&] { OnLatticeParams(); });
}

WebOutcome CWebCommands::SeedDialog() {
    return Gather([&] {
        if (State().lattice) {
            OnSeed();
        }
    });
}

WebOutcome CWebCommands::AcceptSeed(std::uint32_t seed) {
    return Gather([&] {
        if (State().lattice) {
            m_seedAnswer = seed;
            OnSeed();
        }
    });
}

WebOutcome CWebCommands::Probability(double p) {
    return Gather([&] {
        if (State().lattice) {
            OnProbability(p);
        }
    });
}

WebOutcome CWebCommands::Restore(const PictureRecord& record) {
    return Gather([&] {
        // The new lattice reads the clock once, for its seed: lend it one that gives the record's.
        Clock clock = std::exchange(State().clock, [seed = record.seed] { return seed; });
        m_paramsAnswer = record.params;
        OnLatticeParams();
        State().clock = std::move(clock);
        // A refused size leaves the old lattice: the ops are not for it, unless it is the
        // record's own (its size, P and seed, no op yet), which the state is fixed by.
        const Matrix* lattice = State().lattice.get();
        if (lattice == nullptr || lattice->rows != record.params.sizeX ||
            lattice->cols != record.params.sizeY ||
            State().probability != record.params.probability || Seed() != record.seed ||
            !Ops().empty()) {
            return;
        }
        RestoreOps(record.ops);
        if (m_bPath && !record.flags.path) {
            OnPath();
        }
        if (m_bDisplacement && !record.flags.displacement) {
            OnDisplacement();
        }
        if (m_bMaxCluster != record.flags.maxCluster) {
            OnMaxCluster();
        }
    });
}

// Each op draws from the generator exactly once, as it did in the window: a path through "Путь"
// or, while one is shown, "Найти новый путь"; a displacement through "Вытеснение", turned off
// first (which draws nothing) when one is shown.
void CWebCommands::RestoreOps(const std::vector<RecordedOp>& ops) {
    for (const RecordedOp op : ops) {
        if (op == RecordedOp::Path) {
            m_bPath ? OnNewPath() : OnPath();
        } else {
            if (m_bDisplacement) {
                OnDisplacement();
            }
            OnDisplacement();
        }
    }
}

bool CWebCommands::RunLatticeParamsDlg(LatticeParams& params) {
    if (!m_paramsAnswer) {
        m_outcome.paramsPrefill = params;
        return false;
    }
    params = *std::exchange(m_paramsAnswer, std::nullopt);
    return true;
}

void CWebCommands::RunAboutDlg() {
    m_outcome.about = true;
}

bool CWebCommands::RunSeedDlg(std::uint32_t& seed) {
    if (!m_seedAnswer) {
        m_outcome.seedPrefill = seed;
        return false;
    }
    seed = *std::exchange(m_seedAnswer, std::nullopt);
    return true;
}

bool CWebCommands::ReserveImage(std::uint32_t pictureX, std::uint32_t pictureY) {
    const std::uint64_t words = std::uint64_t{pictureX} * pictureY;
    if (words > std::numeric_limits<std::size_t>::max() / sizeof(std::uint32_t)) {
        return false;
    }
    try {
        m_reserved.resize(static_cast<std::size_t>(words));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void CWebCommands::ShowImage() {
    const Matrix& lattice = *State().lattice;
    if (lattice.Size() == m_reserved.size() && !m_reserved.empty()) {
        m_picture.swap(m_reserved);
        m_reserved = {};
    }
    m_pictureX = lattice.rows;
    m_pictureY = lattice.cols;
    // Same size as the picture shown: its buffer is reused.
    m_picture.resize(lattice.Size());
    ComposeImage(State(), Flags(), m_picture.data(), m_pictureX, kOpaque);
    m_outcome.pictureChanged = true;
}

void CWebCommands::DiscardImage() {
    m_picture = {};
    m_reserved = {};
    m_pictureX = 0;
    m_pictureY = 0;
    m_outcome.pictureChanged = true;
}

std::uint64_t CWebCommands::AvailableMemory() const {
    return UsableMemory();
}

}  // namespace feldorin
