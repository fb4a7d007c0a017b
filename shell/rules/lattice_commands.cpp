// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/rules/lattice_commands.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <new>
#include <utility>

#include "model/core/cancellation.h"
#include "model/core/state_rollback.h"
#include "model/displacement/displacement.h"
#include "model/lattice/lattice.h"
#include "model/path/inlet.h"
#include "model/path/path.h"
#include "res/resource_ids.h"

namespace feldorin {

namespace {

// Carries out the menu commands on the shared simulation state and keeps the display flags in step
// with what that state holds. Long model operations go through RunWork; when one succeeds, the
// flags are brought up to date and UpdateImage has the platform show the result. Finished path and
// displacement runs are added to m_ops, which together with the seed tells how the present picture
// came about. Lack of memory becomes a message: before the old lattice is released the command
// leaves it in place, and afterwards LoseLattice clears what is left.
std::string SizeText(std::uint32_t x, std::uint32_t y) {
    return std::to_string(x) + " × " + std::to_string(y);
}

}  // namespace

std::string StorageMessage(const StorageError& error) {
    const std::string size = SizeText(error.rows(), error.cols());
    if (error.reason() == StorageError::Reason::TooManyCells) {
        return "Решетка " + size + " слишком велика: в ней больше " + std::to_string(kMaxCells) +
               " клеток.";
    }
    return "Недостаточно памяти для решетки " + size + ".";
}

std::string ImageMemoryMessage(std::uint32_t pictureX, std::uint32_t pictureY) {
    return "Недостаточно памяти для изображения решетки " + SizeText(pictureX, pictureY) + ".";
}

CLatticeCommands::CLatticeCommands(SimulationState& state) : m_state(state) {}

std::uint64_t CLatticeCommands::AvailableMemory() const {
    return std::numeric_limits<std::uint64_t>::max();
}

void CLatticeCommands::RunWork(WorkKind, const std::function<void()>& work) {
    work();
}

bool CLatticeCommands::RunSeedDlg(std::uint32_t&) {
    return false;
}

PictureRecord CLatticeCommands::Record(std::uint32_t scale) const {
    return {{m_state.lattice->rows, m_state.lattice->cols, m_state.probability},
            m_nSeed,
            m_ops,
            Flags(),
            scale};
}

void CLatticeCommands::OnSeed() {
    std::uint32_t seed = m_nSeed;
    if (RunSeedDlg(seed)) {
        ResetLatticeFrom(seed);
    }
}

void CLatticeCommands::ReserveOp() {
    if (m_ops.size() < m_ops.capacity()) {
        return;
    }
    try {
        // Capacity goes 8, 16, 32 and so on, so adding ops one at a time does not reallocate each
        // time. A failure is turned into StorageError because that is what the command handlers
        // catch and report.
        m_ops.reserve(std::max<std::size_t>(8, 2 * m_ops.capacity()));
    } catch (const std::bad_alloc&) {
        throw StorageError(StorageError::Reason::OutOfMemory, m_state.lattice->rows,
                           m_state.lattice->cols);
    }
}

// The op is recorded only after RunWork returns, so a cancelled search does not enter the record.
// Only cancellation is handled here; StorageError goes on to the caller, which knows whether an
// old path was on show.
bool CLatticeCommands::RunPathWork() {
    ReserveOp();
    StateRollback rollback(m_state, RollbackOf::Path);
    try {
        RunWork(WorkKind::Path, [this] { FindNewPath(m_state); });
    } catch (const OperationCancelled&) {
        rollback.Restore();
        return false;
    }
    m_ops.push_back(RecordedOp::Path);
    return true;
}

bool CLatticeCommands::RunDisplacementWork() {
    ReserveOp();
    // The displacement draws its inlet first, as DrawInlet does on the largest cluster: the same
    // draw on a copy of the generator tells where the wave started, for its replay.
    RandomSource draw = m_state.random;
    // Must come before RunWork, whose displacement advances the real generator; a copy taken
    // afterwards would give another inlet.
    const Cell inlet{0, DrawInlet(draw, *m_state.lattice, m_state.maxLabel)};
    StateRollback rollback(m_state, RollbackOf::Displacement);
    try {
        RunWork(WorkKind::Displacement, [this] { InitDisplacement(m_state); });
    } catch (const OperationCancelled&) {
        rollback.Restore();
        return false;
    }
    // Stored only after success, so a cancelled run keeps the inlet that belongs to the restored
    // grid.
    m_displacementInlet = inlet;
    m_ops.push_back(RecordedOp::Displacement);
    return true;
}

bool CLatticeCommands::OnCommand(int id) {
    switch (id) {
        case ID_LATTICE_PARAMS:
            OnLatticeParams();
            return true;
        case ID_ABOUT:
            OnAbout();
            return true;
        case ID_LATTICE_INIT:
            OnLatticeInit();
            return true;
        case ID_MAX_CLUSTER:
            OnMaxCluster();
            return true;
        case ID_PATH:
            OnPath();
            return true;
        case ID_NEW_PATH:
            OnNewPath();
            return true;
        case ID_DISPLACEMENT:
            OnDisplacement();
            return true;
        default:
            return false;
    }
}

std::vector<MenuItem> CLatticeCommands::MenuItems() const {
    return ContextMenuItems(m_state.lattice != nullptr, Flags());
}

void CLatticeCommands::OnLatticeParams() {
    LatticeParams params = kDefaultParams;
    if (m_state.lattice) {
        params = {m_state.lattice->rows, m_state.lattice->cols, m_state.probability};
    }
    if (!RunLatticeParamsDlg(params)) {
        return;
    }
    // Refuse what cannot be held while the old lattice and its picture are still there; the old
    // picture is given back once the new one is shown.
    const std::uint64_t heldPicture =
        m_state.lattice ? m_state.lattice->Size() * kPictureBytesPerCell : 0;
    try {
        CheckLatticeBudget(m_state, params.sizeX, params.sizeY, AvailableMemory(),
                           {kPictureBytesPerCell, heldPicture});
    } catch (const StorageError& error) {
        ReportMessage(m_state, StorageMessage(error));
        return;
    }
    // Done while the old lattice still exists, so a refusal here leaves the lattice and its flags
    // as they were.
    if (!ReserveImage(params.sizeX, params.sizeY)) {
        ReportMessage(m_state, ImageMemoryMessage(params.sizeX, params.sizeY));
        return;
    }
    try {
        RemakeLattice(m_state, params.sizeX, params.sizeY);
    } catch (const StorageError& error) {
        // The old lattice is already released at this point, so unlike the two refusals above this
        // one cannot fall back on it.
        LoseLattice(StorageMessage(error));
        return;
    }
    // Set only once the new lattice exists, so a refused request keeps the old probability, and
    // before ResetLattice, which draws the new sample.
    m_state.probability = params.probability;
    ResetLattice();
}

void CLatticeCommands::OnAbout() {
    RunAboutDlg();
}

void CLatticeCommands::OnLatticeInit() {
    ResetLattice();
}

void CLatticeCommands::OnMaxCluster() {
    m_bMaxCluster = !m_bMaxCluster;
    UpdateImage();
}

// Switching off needs no spanning test, and UpdateImage then releases the path, so switching on
// again searches anew and records another op. The flag is set only after a finished search, so
// cancellation or lack of memory leaves it off.
void CLatticeCommands::OnPath() {
    if (m_bPath) {
        m_bPath = false;
        UpdateImage();
        return;
    }
    if (!MaxClusterSpans(m_state)) {
        return;
    }
    try {
        if (!RunPathWork()) {
            return;
        }
    } catch (const StorageError&) {
        ReportMessage(m_state, kPathMemoryMessage);
        return;
    }
    m_bPath = true;
    UpdateImage();
}

// m_bPath stays on during the search, which is right after a cancellation because the rollback
// brings the old path back.
void CLatticeCommands::OnNewPath() {
    try {
        // The path shown proves that the lattice spans, so the test reports nothing here.
        if (MaxClusterSpans(m_state) && !RunPathWork()) {
            return;
        }
    } catch (const StorageError&) {
        // The old path has been released: nothing is left to show.
        m_bPath = false;
        // Redraws before reporting, so the released path is off the picture by the time the
        // message appears.
        UpdateImage();
        ReportMessage(m_state, kPathMemoryMessage);
        return;
    }
    UpdateImage();
}

// The spanning test guards both directions. Switching off only clears the flag and leaves the grid
// in the state; switching on again runs a new displacement rather than showing the old grid.
void CLatticeCommands::OnDisplacement() {
    if (!MaxClusterSpans(m_state)) {
        return;
    }
    if (m_bDisplacement) {
        m_bDisplacement = false;
    } else {
        try {
            if (!RunDisplacementWork()) {
                return;
            }
        } catch (const StorageError&) {
            ReportMessage(m_state, kDisplacementMemoryMessage);
            return;
        }
        m_bDisplacement = true;
    }
    UpdateImage();
}

void CLatticeCommands::OnProbability(double p) {
    m_state.probability = p;
    ResetLatticeFrom(m_nSeed);
}

void CLatticeCommands::ResetLattice() {
    ResetLatticeFrom(m_state.clock());
}

void CLatticeCommands::ResetLatticeFrom(std::uint32_t seed) {
    m_bPath = false;
    m_bDisplacement = false;
    // The old ops drew from the generator that the new seed replaces, so they must not stay in the
    // record.
    m_ops.clear();
    m_nSeed = seed;
    // The initialisation reads the clock once, for its seed: lend it one that gives this seed.
    Clock clock = std::exchange(m_state.clock, [seed] { return seed; });
    try {
        // No cancellation is handled here: flags and ops are already cleared and there is no
        // rollback, so a platform must let this work finish.
        RunWork(WorkKind::Lattice, [this] { InitializeLattice(m_state); });
    } catch (const StorageError& error) {
        // The real clock goes back before LoseLattice reports, so nothing that runs from there
        // reads the lent one.
        m_state.clock = std::move(clock);
        LoseLattice(StorageMessage(error));
        return;
    }
    m_state.clock = std::move(clock);
    UpdateImage();
}

void CLatticeCommands::UpdateImage() {
    if (!m_bPath) {
        // Released before ShowImage, so the platform composes from a state without it. A hidden
        // displacement grid is not released here.
        m_state.path.reset();
    }
    ShowImage();
}

// State, flags and picture are cleared before the message, so code that runs while it is shown
// finds no flag without its data. m_bMaxCluster is kept: it is a choice of display that outlives
// the lattice.
void CLatticeCommands::LoseLattice(const std::string& message) {
    ReleaseLattice(m_state);
    m_bPath = false;
    m_bDisplacement = false;
    DiscardImage();
    ReportMessage(m_state, message);
}

}  // namespace feldorin
