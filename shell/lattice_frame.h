// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QWidget>
#include <memory>

#include "shell/rules/image_origin.h"
#include "shell/rules/lattice_commands.h"
#include "shell/rules/zoom_view.h"

// The program's only top-level window: black, no menu bar, the lattice picture centred in it, at
// first one cell per device pixel. Every command of the model goes through the context menu of a
// right-button press; the commands' logic is CLatticeCommands, this class supplies the menu, the
// dialogs and the picture. Keys and the mouse zoom and move the view (ZoomView).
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

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

    bool RunLatticeParamsDlg(feldorin::LatticeParams& params) override;
    void RunAboutDlg() override;
    bool ReserveImage(std::uint32_t pictureX, std::uint32_t pictureY) override;
    void ShowImage() override;
    void DiscardImage() override;
    std::uint64_t AvailableMemory() const override;

  private:
    // Loads the menu afresh, trims it to the state and tracks it with its top-left corner at
    // `point` (client coordinates); a chosen item runs its command.
    void OnRButtonDown(QPoint point);
    void OnPaint();
    // A key of the view; false for a key it does not know.
    bool OnViewKey(const QKeyEvent& event);
    void OnWheelZoom(const QWheelEvent& event);
    // The box of the keys and mouse commands (F1).
    void OnKeyHelp();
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
    std::unique_ptr<QImage> m_pBitmap;
    // The buffer obtained for the next picture before an old lattice was released.
    std::unique_ptr<QImage> m_pNextBitmap;
};
