// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/core/simulation_state.h"
#include "model/core/storage_error.h"
#include "picture/compose_image.h"
#include "shell/rules/context_menu.h"
#include "shell/rules/lattice_params.h"
#include "shell/rules/picture_record.h"

namespace feldorin {

// The logic of the context menu's seven commands over the program-wide SimulationState and the
// three display flags, without any window: the window derives from it and supplies the dialogs
// and the picture through the hooks below, and a test can do the same with fakes.
//
// The model's operations run through RunWork, which a platform may run on another thread while its
// window stays alive; a path or displacement it cancels leaves the state, the flags and the
// picture exactly as they were (StateRollback).
//
// Invariants kept by every command: m_bPath only while `path` is present and belongs to the
// lattice, m_bDisplacement only while `displacement` is; both are off without a lattice. A request
// or an operation the machine cannot hold is reported through ReportMessage and never leaves a
// flag naming something absent.
class CLatticeCommands {
  public:
    // `state` must outlive this object; the commands are its only writers besides the model.
    explicit CLatticeCommands(SimulationState& state);
    virtual ~CLatticeCommands() = default;
    CLatticeCommands(const CLatticeCommands&) = delete;
    CLatticeCommands& operator=(const CLatticeCommands&) = delete;

    // Runs the handler of a menu command id; false for an id that is no command.
    bool OnCommand(int id);

    void OnLatticeParams();
    void OnAbout();
    void OnLatticeInit();
    void OnMaxCluster();
    void OnPath();
    void OnNewPath();
    void OnDisplacement();
    // Asks for a seed (prefilled with the present one) and, when one is given, draws the present
    // lattice anew from it exactly as if the clock had given it. Requires a lattice.
    void OnSeed();

    // Draws the present lattice anew at probability `p` (0 to 1) from its own seed, so that the
    // draws are the same and the clusters only grow as P rises; the path and the displacement go,
    // as with any new lattice. Requires a lattice.
    void OnProbability(double p);

    // The inlet the present displacement grid's wave started from; absent without one.
    std::optional<Cell> DisplacementInlet() const {
        return m_state.displacement ? m_displacementInlet : std::nullopt;
    }

    // The menu a right-click shows now.
    std::vector<MenuItem> MenuItems() const;
    DisplayFlags Flags() const { return {m_bMaxCluster, m_bPath, m_bDisplacement}; }
    SimulationState& State() { return m_state; }
    const SimulationState& State() const { return m_state; }
    // The seed that made the present lattice, and the ops that drew from its generator since, in
    // order. Requires a lattice.
    std::uint32_t Seed() const { return m_nSeed; }
    const std::vector<RecordedOp>& Ops() const { return m_ops; }
    // How the picture on show was made, at `scale` pixels a cell. Requires a lattice.
    PictureRecord Record(std::uint32_t scale) const;

  protected:
    // New path and displacement displays off, a new sample on the present lattice, a redraw.
    void ResetLattice();
    // The same from a given seed instead of the clock's.
    void ResetLatticeFrom(std::uint32_t seed);
    // Discards a path that is no longer shown, then has the platform compose and show the picture.
    // Requires a lattice.
    void UpdateImage();

    // What a long operation does, so the platform knows whether it may be cancelled.
    enum class WorkKind { Lattice, Path, Displacement };
    // Runs `work`, which touches the model's state and nothing else, to its end and passes on
    // what it throws. A platform may run it on another thread and wait, keeping its window alive
    // but taking no command meanwhile; a path or displacement that it cancels (through a
    // CancelToken on the working thread) throws OperationCancelled. The default runs it here.
    virtual void RunWork(WorkKind kind, const std::function<void()>& work);

    // The platform's side. RunLatticeParamsDlg runs the parameters dialog prefilled with `params`
    // and, when accepted, leaves the validated values in it.
    virtual bool RunLatticeParamsDlg(LatticeParams& params) = 0;
    virtual void RunAboutDlg() = 0;
    // Runs the seed dialog prefilled with `seed`; when accepted, leaves the value in it. The
    // default asks nothing and declines.
    virtual bool RunSeedDlg(std::uint32_t& seed);
    // Obtains the buffer for the next picture of X × Y before the old lattice is released; false
    // when it cannot be had. The next ShowImage of that size uses it.
    virtual bool ReserveImage(std::uint32_t pictureX, std::uint32_t pictureY) = 0;
    // Composes the state with Flags() into a new picture and shows it at once.
    virtual void ShowImage() = 0;
    // Forgets the picture (and any reserved buffer): the lattice has gone.
    virtual void DiscardImage() = 0;
    // Bytes of memory the program could still obtain; the default knows of no limit.
    virtual std::uint64_t AvailableMemory() const;

    bool m_bMaxCluster = false;
    bool m_bPath = false;
    bool m_bDisplacement = false;

  private:
    // Memory ran out after the old lattice was released: nothing of it is kept.
    void LoseLattice(const std::string& message);
    // FindNewPath or InitDisplacement through RunWork, once the largest cluster is known to span
    // (so that nothing is reported off the platform's thread). False when it was cancelled; the
    // state is then as it was. Throws StorageError as the operation does.
    bool RunPathWork();
    bool RunDisplacementWork();
    // Room in the record for one more op, had before the op runs so that recording it cannot fail
    // after the state has changed. Throws StorageError when it cannot be had.
    void ReserveOp();

    SimulationState& m_state;
    std::uint32_t m_nSeed = 0;
    std::vector<RecordedOp> m_ops;
    std::optional<Cell> m_displacementInlet;
};

// The window's own storage for each cell beside the model's grids: one picture word.
inline constexpr std::uint64_t kPictureBytesPerCell = 4;

// The warnings for requests the machine cannot hold, in Russian.
std::string StorageMessage(const StorageError& error);
std::string ImageMemoryMessage(std::uint32_t pictureX, std::uint32_t pictureY);
inline constexpr std::string_view kPathMemoryMessage = "Недостаточно памяти для поиска пути.";
inline constexpr std::string_view kDisplacementMemoryMessage =
    "Недостаточно памяти для вытеснения.";

}  // namespace feldorin
