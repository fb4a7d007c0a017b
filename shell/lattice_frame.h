// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QWidget>
#include <cstdint>
#include <functional>

#include "shell/lattice_picture.h"
#include "shell/panel_host.h"
#include "shell/rules/image_origin.h"
#include "shell/rules/lattice_commands.h"
#include "shell/rules/zoom_view.h"
#include "shell/work_runner.h"

class CLatticePanel;

// The program's only top-level window: black, no menu bar, the lattice picture centred in it, at
// first one cell per device pixel. Every command of the model goes through the context menu of a
// right-button press; the commands' logic is CLatticeCommands, this class supplies the menu, the
// dialogs, the input and the painting, and hands the picture to CLatticePicture and the model's
// operations to CWorkRunner. Keys and the mouse zoom and move the view (ZoomView).
//
// While the runner is busy the window keeps painting, shows the busy cursor and the runner's bar
// along the top of the picture; it ignores every key and button but Esc, which cancels a path or a
// displacement, and closing, which cancels it too and closes the window once the operation has
// returned.
//
// The state is the program-wide one and must outlive the window; the destructor releases every
// member of it that is present. ReportMessage on that state shows a modal warning owned by this
// window, captioned with the application name.
class CLatticeFrame : public QWidget, public feldorin::CLatticeCommands, public CPanelHost {
    Q_OBJECT

  public:
    explicit CLatticeFrame(feldorin::SimulationState& state);
    ~CLatticeFrame() override;

    // The last composed picture, absent before the first lattice (and after losing one).
    const QImage* Picture() const { return m_picture.Bitmap(); }
    // Where Picture() starts in the client area, in device pixels (negative where it is cut off
    // by a zoomed view); zoomed out, where the reduced picture starts. Requires a lattice.
    feldorin::ImageOrigin GetImageOrigin() const;
    // The placement of the zoomed picture, for the present client size.
    const feldorin::ZoomView& View();

    // An operation is running on its own thread.
    bool Busy() const override { return m_runner.Busy(); }
    // For tests: the smallest lattice worked on in a thread of its own, and the bar's delay.
    void SetWorkThreadCells(std::uint64_t cells) { m_runner.SetWorkThreadCells(cells); }
    void SetBusyBarDelay(int ms) { m_runner.SetBusyBarDelay(ms); }

    // The panel (F2), made when first asked for from this window's commands and host; owned by
    // this window.
    CLatticePanel* Panel() const { return m_pPanel; }
    void TogglePanel();
    // The calm colouring by cluster size in place of the labels' own colours (off at first).
    void SetCalmColours(bool on) override;
    bool CalmColours() const override { return m_picture.CalmColours(); }
    void WatchPicture(QObject& receiver, std::function<void()> react) override;
    void RunPanelWork(const std::function<void()>& work) override;

    static constexpr std::uint64_t kWorkThreadCells = CWorkRunner::kWorkThreadCells;
    static constexpr int kBusyBarDelayMs = CWorkRunner::kBusyBarDelayMs;
    static constexpr std::uint64_t kMaxScaledPixels = CLatticePicture::kMaxScaledPixels;

  signals:
    // A picture was shown or discarded: the state or the flags may have changed.
    void PictureChanged();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

    bool RunLatticeParamsDlg(feldorin::LatticeParams& params) override;
    void RunAboutDlg() override;
    bool RunSeedDlg(std::uint32_t& seed) override;
    bool ReserveImage(std::uint32_t pictureX, std::uint32_t pictureY) override;
    void ShowImage() override;
    void DiscardImage() override;
    std::uint64_t AvailableMemory() const override;
    void RunWork(WorkKind kind, const std::function<void()>& work) override;

  private:
    // Loads the menu afresh, trims it to the state and tracks it with its top-left corner at
    // `point` (client coordinates); a chosen item runs its command.
    void OnRButtonDown(QPoint point);
    void OnPaint();
    // The busy bar along the top of the visible picture, `span` in device pixels, its segment at
    // `phase` (0 to 1) of its sweep.
    void PaintBusyBar(QPainter& painter, const feldorin::ViewSpan& span, qreal ratio, qreal phase);
    void OnBusyChanged(bool busy);
    // A key of the view; false for a key it does not know.
    bool OnViewKey(const QKeyEvent& event);
    void OnWheelZoom(const QWheelEvent& event);
    // The box of the keys and mouse commands (F1).
    void OnKeyHelp();
    // A key of a command on the picture or the lattice; false for a key it does not know.
    bool OnCommandKey(const QKeyEvent& event);
    void OnSavePicture();
    // The file the picture is saved to, asked for; empty when none was chosen.
    QString AskPictureFile();
    void OnCopyPicture();
    void OnCopyCommand();
    // How the picture on show was made, at the view's zoom.
    feldorin::PictureRecord ViewRecord() const;
    // Makes the zoomed-out picture the view's reduction needs, when it has none; large lattices
    // are composed on the runner's thread while the window waits.
    void UpdateReduced();
    // A modal warning; nothing for an empty text.
    void Warn(const QString& text);
    void OnDrag(QPointF point);

    // The view brought to the present client size (device pixels).
    feldorin::ZoomView& SyncView();
    QPoint DevicePoint(QPointF point) const;

    feldorin::ZoomView m_view;
    // The left button's last point while it drags the picture, in device pixels.
    bool m_bDragging = false;
    QPoint m_dragPoint;
    // Wheel turns short of a notch, kept for the next event (touchpads send small steps).
    int m_nWheelRest = 0;

    CWorkRunner m_runner;
    CLatticePicture m_picture;
    // The zoomed-out picture is being composed: a paint leaves the window as it was meanwhile.
    bool m_bComposingReduced = false;
    CLatticePanel* m_pPanel = nullptr;
};
