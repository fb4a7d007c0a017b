// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QString>
#include <QtGlobal>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "model/core/simulation_state.h"
#include "picture/compose_image.h"
#include "shell/rules/picture_record.h"

// The window's picture of the lattice, one word a cell, and what is made of it for export. The
// picture is composed into storage of its own (rows on cache lines), reserved before an old
// lattice is released so that a new one never finds the memory gone, and reused while the size
// stays the same. Nothing here shows a widget: export takes the file name from its caller and
// gives back the warning to show.
class CLatticePicture {
  public:
    // The last composed picture, absent before the first one and after Discard or a failed
    // Compose.
    const QImage* Bitmap() const { return m_pBitmap.get(); }

    // Obtains storage for the next picture of X × Y; false when it cannot be had.
    bool Reserve(std::uint32_t pictureX, std::uint32_t pictureY);
    // Composes `state` (which has a lattice) with `flags` into the new picture, in the reserved
    // storage, the last picture's or, failing both, new storage; false, with no picture, when none
    // can be had. `ratio` is the window's device pixel ratio.
    bool Compose(const feldorin::SimulationState& state, feldorin::DisplayFlags flags, qreal ratio);
    // Forgets the picture and any reserved storage.
    void Discard();

    // The zoomed-out picture: one pixel for `reduction` × `reduction` cells (2 to 64) by the rule
    // of picture/compose_reduced.h, composed from `state` (which the last Compose took, unchanged
    // since) with the colours that Compose used. The composition is handed to `run`, which may do
    // it on another thread while this one waits: the picture is taken in only once `run` returns,
    // so a paint meanwhile never sees it half made. False, with none, when its storage cannot be
    // had. The next Compose or Discard forgets it.
    bool ComposeReduced(const feldorin::SimulationState& state, feldorin::DisplayFlags flags,
                        std::uint32_t reduction, qreal ratio,
                        const std::function<void(const std::function<void()>&)>& run);
    // That picture, when it is there for this reduction.
    const QImage* Reduced(std::uint32_t reduction) const;

    // The calm colouring by cluster size in place of the labels' own colours (off at first);
    // the labels' colours still, when its table cannot be had. Taken by the next Compose.
    void SetCalmColours(bool on) { m_bCalmColours = on; }
    bool CalmColours() const { return m_bCalmColours; }

    // The picture at `record.scale` pixels a cell, with `record` in its text fields; null when it
    // is too large to be had, with the reason in `warning`. Requires a picture. With a
    // `record.reduction` above 1 it is the reduced picture of that reduction, which it requires.
    // Here and below, the record's colouring is the one the picture was composed in, whatever the
    // caller's says.
    QImage Scaled(const feldorin::PictureRecord& record, QString& warning) const;
    // Scales the picture as Scaled does, asks `askFile` where to save it (empty: nowhere) and
    // writes it there as PNG. The warning to show, empty when there is none.
    QString SavePicture(const feldorin::PictureRecord& record,
                        const std::function<QString()>& askFile) const;
    // The scaled picture onto the clipboard; the warning, as SavePicture.
    QString CopyPicture(const feldorin::PictureRecord& record) const;
    // The feldorin-cli command that draws the picture, onto the clipboard; a warning when it will
    // not draw it exactly.
    QString CopyCommand(const feldorin::PictureRecord& record) const;

    // The largest picture saved or copied, in pixels (a gibibyte of words): the same limit as
    // feldorin-cli render's.
    static constexpr std::uint64_t kMaxScaledPixels = feldorin::kMaxScaledPixels;

  private:
    // `record` with the colouring of the present picture.
    feldorin::PictureRecord AsComposed(const feldorin::PictureRecord& record) const;

    std::unique_ptr<QImage> m_pBitmap;
    // The storage obtained for the next picture before an old lattice was released.
    std::unique_ptr<QImage> m_pNextBitmap;
    bool m_bCalmColours = false;
    // The present picture is in the calm colours (it is not when their table could not be had).
    bool m_bComposedCalm = false;
    // The calm colours the last picture was composed with; empty when it took the labels' own.
    std::vector<std::uint32_t> m_calm;
    std::unique_ptr<QImage> m_pReduced;
    std::uint32_t m_nReduction = 0;
};
