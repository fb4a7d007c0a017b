// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QTimer>
#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "model/replay/invasion_replay.h"
#include "model/replay/path_replay.h"
#include "shell/rules/panel_figures.h"

class CColourLegend;
class CCurvePlotDlg;
class CPanelHost;
class CReplayView;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScreen;
class QSlider;

namespace feldorin {
class CLatticeCommands;
}

// The classroom panel: a tool window beside the main window (F2), captioned "Панель". It drives
// the window only through the commands any menu choice uses, and never changes its menu or
// dialogs: P on a slider and a field (a new lattice from the present one's seed), the calm
// colouring, the figures of the present lattice, and the last displacement or the path's wave
// replayed frame by frame in a view of its own. A P asked for while the host is busy waits for it,
// and only the latest is drawn.
//
// What the panel works out after a command runs as the host's work (CPanelHost::RunPanelWork),
// so that a large lattice's keeps the window alive and Esc stops it: the figures once for each
// new state, the replay only when a button of the replay asks for it. While the host is busy the
// panel touches nothing of the state. It stays wholly on its screen and scrolls what does not fit.
//
// `commands` and `host` (the window, as a rule, which is then `parent`) must outlive the panel.
class CLatticePanel : public QWidget {
    Q_OBJECT

  public:
    CLatticePanel(feldorin::CLatticeCommands& commands, CPanelHost& host,
                  QWidget* parent = nullptr);

    // The slider's steps: P = value / kSliderSteps.
    static constexpr int kSliderSteps = 1000;
    // The replay's clock, and the frames a tick advances at the speed control's ends.
    static constexpr int kTickMs = 40;

    enum class Replay { Invasion, PathWave };

    // What the replay view shows: the present frame, null before there is one.
    const QImage& FrameImage() const { return m_frameImage; }
    std::size_t Frame() const { return m_nFrame; }
    // Frames of the chosen replay, made here if need be; 0 when there is nothing to replay.
    std::size_t Frames();
    // Where the view shows the present frame, in the view's device pixels: every cell a square of
    // whole device pixels. Empty when it shows none.
    QRect PreviewRect() const;
    bool Playing() const { return m_playTimer.isActive(); }
    // The figures as listed, one "name: value" line each.
    QString FiguresText();
    // The curve plot ("Кривая"), made when first opened; null before. Disabled without Qt Charts.
    CCurvePlotDlg* CurvePlot() const { return m_pCurvePlot; }
    void OpenCurvePlot();
    // Shows the panel beside the main window's frame `windowFrame`, wholly on `screen` (the main
    // window's).
    void ShowBeside(const QRect& windowFrame, QScreen* screen);

  protected:
    // A hidden panel keeps no figures or frame up to date; showing it brings them up to date.
    void showEvent(QShowEvent* event) override;

  private:
    void Build();
    // The scrolled widget the controls are laid out in.
    QWidget* ScrolledContent();
    // The frame size the panel would take to show everything without scrolling, on `screen`.
    QSize WantedFrameSize(const QRect& screen) const;
    void SetFrameGeometry(const QRect& frame);
    // Keeps the panel on its screen at its wanted size once its contents or its screen changed;
    // `force` when the screen did.
    void Refit(bool force = false);
    void OnScreenChanged(QScreen* screen);
    // The window showed a new picture: the figures, the slider and the replays follow it.
    void OnPictureChanged();
    void OnSlider(int value);
    void OnField();
    // Applies the latest P asked for once the window can take it; earlier ones are dropped.
    void ApplyPending();
    void OnColouring(int index);
    // The legend's calm scale follows the host's colouring and the lattice's size.
    void UpdateLegend();
    void OnReplayKind(int index);
    void OnPlay();
    void OnPause();
    void OnStep();
    void OnRewind();
    void OnTick();
    // Frames a tick advances at the speed control's position.
    std::size_t Speed() const;
    // The replays of the present state, made when first needed.
    const feldorin::InvasionReplay* Invasion();
    const feldorin::PathWaveReplay* PathWave();
    // The calm colours of the present state when the host shows them, made when first needed;
    // null for the labels' own colours.
    const std::uint32_t* FrameColours();
    // The chosen replay can be had, and it has been made.
    bool CanReplay() const;
    bool ReplayMade() const;
    // Makes the chosen replay as the host's work where not yet made; false (with the reason on
    // show) when there is none, the host is busy, or it was cancelled or ran out of memory.
    bool MakeReplay();
    // The figures of the present state, worked out here.
    feldorin::PanelFigures PresentFigures() const;
    void ShowFrame(std::size_t frame);
    void UpdateFigures();

    feldorin::CLatticeCommands& m_commands;
    CPanelHost& m_host;
    QSlider* m_pSlider = nullptr;
    QLineEdit* m_pField = nullptr;
    QComboBox* m_pColouring = nullptr;
    CColourLegend* m_pLegend = nullptr;
    QLabel* m_pFigures = nullptr;
    QComboBox* m_pReplayKind = nullptr;
    QPushButton* m_pPlay = nullptr;
    QPushButton* m_pPause = nullptr;
    QPushButton* m_pStep = nullptr;
    QPushButton* m_pRewind = nullptr;
    QSlider* m_pSpeed = nullptr;
    QWidget* m_pContent = nullptr;
    CReplayView* m_pView = nullptr;
    QLabel* m_pFrameLabel = nullptr;
    QPushButton* m_pCurve = nullptr;
    CCurvePlotDlg* m_pCurvePlot = nullptr;

    std::optional<double> m_pendingP;
    QTimer m_applyTimer;
    QTimer m_playTimer;
    // Asks for the figures again once the host is no longer busy.
    QTimer m_figuresTimer;
    // The wanted frame size the panel was last fitted to; the screen whose area it watches.
    QSize m_fittedSize;
    QScreen* m_pWatchedScreen = nullptr;

    // What the replays were made from: any change of it drops them.
    struct Source {
        const void* lattice = nullptr;
        const void* path = nullptr;
        const void* displacement = nullptr;
        std::size_t ops = 0;
        std::uint32_t seed = 0;
        double probability = 0;
        bool operator==(const Source&) const = default;
    };
    Source PresentSource() const;
    Source m_source;
    std::optional<feldorin::InvasionReplay> m_invasion;
    std::optional<feldorin::PathWaveReplay> m_pathWave;
    std::optional<std::vector<std::uint32_t>> m_calmColours;
    // The figures on show and what they were worked out from, with whether the path was shown.
    std::optional<feldorin::PanelFigures> m_figures;
    Source m_figuresSource;
    bool m_bFiguresPath = false;
    Replay m_replay = Replay::Invasion;
    std::size_t m_nFrame = 0;
    QImage m_frameImage;
};
