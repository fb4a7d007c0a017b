// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <memory>

#include "model/core/cancellation.h"

#include "shell/rules/image_origin.h"
#include "shell/rules/lattice_commands.h"
#include "shell/rules/zoom_view.h"

class CLatticePanel;

// The program's only top-level window: black, no menu bar, the lattice picture centred in it, at
// first one cell per device pixel. Every command of the model goes through the context menu of a
// right-button press; the commands' logic is CLatticeCommands, this class supplies the menu, the
// dialogs and the picture. Keys and the mouse zoom and move the view (ZoomView).
//
// An operation on a lattice of kWorkThreadCells cells or more runs on a thread of its own while the
// window waits in an event loop of its own: it keeps painting, shows the busy cursor and, after
// kBusyBarDelayMs, a thin bar along the top of the picture; it ignores every key and button but
// Esc, which cancels a path or a displacement, and closing, which cancels it too and closes the
// window once the operation has returned. The state is touched by the working thread alone
// meanwhile. Smaller lattices are worked on at once, in the window's thread.
//
// The state is the program-wide one and must outlive the window; the destructor releases every
// member of it that is present. ReportMessage on that state shows a modal warning owned by this
// window, captioned with the application name.
class CLatticeFrame : public QWidget, public feldorin::CLatticeCommands {
    Q_OBJECT

  public:
    explicit CLatticeFrame(feldorin::SimulationState& state);
    ~CLatticeFrame() override;

    // The last composed picture, absent before the first lattice (and after losing one).
    const QImage* Picture() const { return m_pBitmap.get(); }
    // Where Picture() starts in the client area, in device pixels (negative where it is cut off
    // by a zoomed view). Requires a lattice.
    feldorin::ImageOrigin GetImageOrigin() const;
    // The placement of the zoomed picture, for the present client size.
    const feldorin::ZoomView& View();

    // An operation is running on its own thread.
    bool Busy() const { return m_bBusy; }
    // For tests: the smallest lattice worked on in a thread of its own, and the bar's delay.
    void SetWorkThreadCells(std::uint64_t cells) { m_nWorkThreadCells = cells; }
    void SetBusyBarDelay(int ms) { m_nBusyBarDelayMs = ms; }

    // The panel (F2), made when first asked for; owned by this window.
    CLatticePanel* Panel() const { return m_pPanel; }
    void TogglePanel();
    // The calm colouring by cluster size in place of the labels' own colours (off at first).
    void SetCalmColours(bool on);
    bool CalmColours() const { return m_bCalmColours; }

    static constexpr std::uint64_t kWorkThreadCells = std::uint64_t{1} << 22;
    static constexpr int kBusyBarDelayMs = 500;
    // The largest picture saved or copied, in pixels (a gibibyte of words).
    static constexpr std::uint64_t kMaxScaledPixels = std::uint64_t{1} << 28;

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
    // The busy bar along the top of the visible picture, `span` in device pixels.
    void PaintBusyBar(QPainter& painter, const feldorin::ViewSpan& span, qreal ratio);
    // Runs `work` on a thread of its own, waiting in an event loop; false when no thread could be
    // started (nothing has run then).
    bool RunWorkThread(WorkKind kind, const std::function<void()>& work);
    // A key of the view; false for a key it does not know.
    bool OnViewKey(const QKeyEvent& event);
    void OnWheelZoom(const QWheelEvent& event);
    // The box of the keys and mouse commands (F1).
    void OnKeyHelp();
    // A key of a command on the picture or the lattice; false for a key it does not know.
    bool OnCommandKey(const QKeyEvent& event);
    // The picture at the present zoom factor, with how it was made in its text fields; null after
    // a warning when it is too large to be had.
    QImage ScaledPicture();
    void OnSavePicture();
    void OnCopyPicture();
    void OnCopyCommand();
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

    bool m_bBusy = false;
    // Where Esc sends its request while a path or displacement runs.
    feldorin::CancelToken* m_pCancel = nullptr;
    bool m_bCloseAfterWork = false;
    QElapsedTimer m_busyClock;
    QTimer m_busyTimer;
    std::uint64_t m_nWorkThreadCells = kWorkThreadCells;
    int m_nBusyBarDelayMs = kBusyBarDelayMs;
    std::unique_ptr<QImage> m_pBitmap;
    // The buffer obtained for the next picture before an old lattice was released.
    std::unique_ptr<QImage> m_pNextBitmap;
    CLatticePanel* m_pPanel = nullptr;
    bool m_bCalmColours = false;
};
