// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/lattice_frame.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <optional>
#include <string_view>

#include "model/core/memory.h"
#include "model/lattice/lattice.h"
#include "shell/about_dlg.h"
#include "shell/app_icon.h"
#include "shell/busy_bar.h"
#include "shell/lattice_panel.h"
#include "shell/lattice_params_dlg.h"
#include "shell/rules/key_help.h"
#include "shell/seed_dlg.h"

using namespace feldorin;

// The state is emptied before the window uses it, so a lattice already held there is dropped and
// the first picture comes from a command.
CLatticeFrame::CLatticeFrame(SimulationState& state) : CLatticeCommands(state) {
    ReleaseLattice(state);
    // The handler captures this window, so it must not outlive it; the destructor clears it. The
    // text is a string_view with no promised terminator, hence the explicit length.
    state.messageHandler = [this](std::string_view text, ReportKind) {
        QMessageBox::warning(this, QCoreApplication::applicationName(),
                             QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    };
    setWindowTitle(QStringLiteral("Фельдорин"));
    setWindowIcon(AppIcon());
    // Only a right-button press opens the menu: neither the menu key nor Shift+F10 does.
    setContextMenuPolicy(Qt::PreventContextMenu);
    // Painting fills every pixel itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::StrongFocus);
    // QWidget::update has several overloads; qOverload<>() picks the one without arguments.
    connect(&m_runner, &CWorkRunner::Repaint, this, qOverload<>(&QWidget::update));
    connect(&m_runner, &CWorkRunner::BusyChanged, this, &CLatticeFrame::OnBusyChanged);
    // close() passes through closeEvent again, so a close put off there is completed by this
    // signal.
    connect(&m_runner, &CWorkRunner::CloseWanted, this, &QWidget::close);
}

// The state outlives the window. Left in place, the handler would call into a destroyed object at
// the next ReportMessage.
CLatticeFrame::~CLatticeFrame() {
    SimulationState& state = State();
    ReleaseLattice(state);
    state.messageHandler = nullptr;
}

// Works on a copy of the view, because a const method cannot bring m_view up to date. The copy
// takes its size from the lattice, which must therefore be present.
ImageOrigin CLatticeFrame::GetImageOrigin() const {
    const qreal ratio = devicePixelRatioF();
    const Matrix& lattice = *State().lattice;
    ZoomView view = m_view;
    view.SetPicture(lattice.rows, lattice.cols);
    view.SetWindow(qRound(width() * ratio), qRound(height() * ratio));
    // A zoomed view's origin lies within INT32_MIN..0 only for pictures of up to 2³¹ pixels a
    // side; beyond that the cut-off part is clamped.
    const auto narrow = [](std::int64_t v) {
        // Only the lower end is clamped: an origin of -3,000,000,000 becomes -2,147,483,648
        // instead of wrapping round in the cast.
        return static_cast<std::int32_t>(std::max<std::int64_t>(v, INT32_MIN));
    };
    return {narrow(view.OriginX()), narrow(view.OriginY())};
}

const ZoomView& CLatticeFrame::View() {
    return SyncView();
}

// The window has no resize handler, so the client size is fetched here at each use. Go through
// this method before panning, zooming or asking for the visible part, or the view works with an
// old size. A width of 801 at a pixel ratio of 1.5 gives 1201.5, rounded to 1202.
ZoomView& CLatticeFrame::SyncView() {
    const qreal ratio = devicePixelRatioF();
    m_view.SetWindow(qRound(width() * ratio), qRound(height() * ratio));
    return m_view;
}

// Qt reports positions in logical pixels while the view counts device pixels: (10.4, 20) at a
// ratio of 1.5 becomes (16, 30).
QPoint CLatticeFrame::DevicePoint(QPointF point) const {
    return (point * devicePixelRatioF()).toPoint();
}

void CLatticeFrame::mousePressEvent(QMouseEvent* event) {
    if (Busy()) {
        event->accept();
        return;
    }
    if (event->button() == Qt::RightButton) {
        OnRButtonDown(event->position().toPoint());
    } else if (event->button() == Qt::LeftButton) {
        m_bDragging = true;
        m_dragPoint = DevicePoint(event->position());
    }
    QWidget::mousePressEvent(event);
}

void CLatticeFrame::mouseMoveEvent(QMouseEvent* event) {
    // The button state is checked besides the flag, so a release that never reached the window
    // does not leave the picture stuck to the pointer.
    if (m_bDragging && !Busy() && (event->buttons() & Qt::LeftButton)) {
        OnDrag(event->position());
    }
    QWidget::mouseMoveEvent(event);
}

void CLatticeFrame::mouseReleaseEvent(QMouseEvent* event) {
    // The last step is taken before the flag falls, so movement since the last move event is not
    // lost. OnBusyChanged clears the flag as well, and a drag ended that way gets no step here.
    if (event->button() == Qt::LeftButton && m_bDragging) {
        OnDrag(event->position());
        m_bDragging = false;
    }
    QWidget::mouseReleaseEvent(event);
}

// Pans by the difference from the last point: from (100, 50) to (103, 48) is a step of (3, -2).
// Because the rounded positions are subtracted, not rounded steps added up, rounding errors do not
// accumulate over a long drag.
void CLatticeFrame::OnDrag(QPointF point) {
    const QPoint now = DevicePoint(point);
    const QPoint step = now - m_dragPoint;
    m_dragPoint = now;
    if (!step.isNull()) {
        SyncView().Pan(step.x(), step.y());
        update();
    }
}

void CLatticeFrame::wheelEvent(QWheelEvent* event) {
    if (Busy()) {
        event->accept();
        return;
    }
    if (event->modifiers() & Qt::ControlModifier) {
        OnWheelZoom(*event);
        event->accept();
        return;
    }
    QWidget::wheelEvent(event);
}

void CLatticeFrame::OnWheelZoom(const QWheelEvent& event) {
    constexpr int kNotch = QWheelEvent::DefaultDeltasPerStep;
    m_nWheelRest += event.angleDelta().y();
    // A notch is 120 units. Three touchpad events of 50 bring the rest to 50, 100 and 150; the
    // third gives one notch and leaves 30. Division truncates towards zero, so -130 gives -1 notch
    // and a rest of -10, and both directions behave alike.
    const int notches = m_nWheelRest / kNotch;
    m_nWheelRest -= notches * kNotch;
    if (notches != 0) {
        const QPoint anchor = DevicePoint(event.position());
        SyncView().ZoomSteps(notches, anchor.x(), anchor.y());
        // The reduced picture is made before the repaint is asked for, since the new zoom may need
        // a reduction that has not been composed yet.
        UpdateReduced();
        update();
    }
}

// Keys are offered to the view first, then to the commands, and what neither knows goes to
// QWidget. While an operation runs they are swallowed here, so no command can start on a state in
// use.
void CLatticeFrame::keyPressEvent(QKeyEvent* event) {
    if (Busy()) {
        if (event->key() == Qt::Key_Escape) {
            m_runner.Cancel();
        }
        event->accept();
        return;
    }
    if (!OnViewKey(*event) && !OnCommandKey(*event)) {
        QWidget::keyPressEvent(event);
    }
}

bool CLatticeFrame::OnCommandKey(const QKeyEvent& event) {
    // Other modifier bits, such as the keypad's, are masked out because the comparisons below are
    // exact. Alt stays in the mask, so Ctrl+Alt+S is not taken for Ctrl+S.
    const Qt::KeyboardModifiers mods =
        event.modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    if (!Picture() || !State().lattice) {
        return false;
    }
    if (mods == Qt::ControlModifier && event.key() == Qt::Key_S) {
        OnSavePicture();
    } else if (mods == Qt::ControlModifier && event.key() == Qt::Key_C) {
        OnCopyPicture();
    } else if (mods == (Qt::ControlModifier | Qt::ShiftModifier) && event.key() == Qt::Key_C) {
        OnCopyCommand();
    } else if (mods == Qt::ControlModifier && event.key() == Qt::Key_R) {
        OnSeed();
    } else {
        return false;
    }
    return true;
}

void CLatticeFrame::Warn(const QString& text) {
    if (!text.isEmpty()) {
        QMessageBox::warning(this, QCoreApplication::applicationName(), text);
    }
}

void CLatticeFrame::OnSavePicture() {
    // The file question is passed as a callback, so SavePicture decides when it is asked; an empty
    // name means the user chose nothing.
    Warn(m_picture.SavePicture(ViewRecord(), [this] { return AskPictureFile(); }));
}

QString CLatticeFrame::AskPictureFile() {
    QFileDialog dialog(this, QStringLiteral("Сохранить изображение"),
                       QStringLiteral("feldorin.png"), QStringLiteral("PNG (*.png)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // A name typed without an extension gets one: "lattice" becomes "lattice.png".
    dialog.setDefaultSuffix(QStringLiteral("png"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    return dialog.selectedFiles().constFirst();
}

void CLatticeFrame::OnCopyPicture() {
    Warn(m_picture.CopyPicture(ViewRecord()));
}

void CLatticeFrame::OnCopyCommand() {
    Warn(m_picture.CopyCommand(ViewRecord()));
}

// Record takes just the enlargement factor, so the reduction of a zoomed-out view is filled in
// here.
PictureRecord CLatticeFrame::ViewRecord() const {
    PictureRecord record = Record(m_view.Factor());
    record.reduction = m_view.Reduction();
    return record;
}

void CLatticeFrame::UpdateReduced() {
    const std::uint32_t reduction = m_view.Reduction();
    // Nothing to do at reduction 1, where the full picture is shown, or when a picture for this
    // very reduction exists. This makes the call cheap enough to follow every view key, panning
    // included.
    if (reduction == 1 || !Picture() || !State().lattice || m_picture.Reduced(reduction)) {
        return;
    }
    // Paint events may arrive while the runner works. The flag makes OnPaint return at once, and
    // as the window is opaque to Qt its old contents stay on screen. It must be cleared before the
    // warning below, or the window would not repaint behind the modal box.
    m_bComposingReduced = true;
    const bool composed = m_picture.ComposeReduced(
        State(), Flags(), reduction, devicePixelRatioF(),
        [this](const std::function<void()>& work) {
            if (Busy()) {
                work();  // never from within an operation, but never reentrant either
            } else {
                m_runner.Run(State().lattice->Size(), false, work);
            }
        });
    m_bComposingReduced = false;
    if (!composed) {
        Warn(QStringLiteral("Недостаточно памяти для уменьшенного изображения."));
    }
    update();
}

// The window may be set to delete itself on close, so it must not go while an operation still uses
// it. A deferred close is ignored now and repeated through CloseWanted.
void CLatticeFrame::closeEvent(QCloseEvent* event) {
    if (m_runner.DeferClose()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

// Keys that change the view break out of the switch to the shared redraw at the end; F1 and F2
// return directly. False leaves the key to OnCommandKey, as with a plain "+" or Ctrl+F.
bool CLatticeFrame::OnViewKey(const QKeyEvent& event) {
    const bool ctrl = event.modifiers() & Qt::ControlModifier;
    ZoomView& view = SyncView();
    switch (event.key()) {
        // On many layouts "+" is Shift+"=", so accepting "=" lets Ctrl with that key zoom in
        // without Shift.
        case Qt::Key_Equal:
        case Qt::Key_Plus:
            if (!ctrl) {
                return false;
            }
            view.ZoomStepsAtCentre(1);
            break;
        case Qt::Key_Minus:
            if (!ctrl) {
                return false;
            }
            view.ZoomStepsAtCentre(-1);
            break;
        case Qt::Key_0:
            if (!ctrl) {
                return false;
            }
            view.ZoomAtCentre(1);
            break;
        case Qt::Key_F:
            if (ctrl) {
                return false;
            }
            view.ZoomToFit();
            break;
        case Qt::Key_F1:
            OnKeyHelp();
            return true;
        case Qt::Key_F2:
            TogglePanel();
            return true;
        case Qt::Key_Left:
            view.PanTenth(-1, 0);
            break;
        case Qt::Key_Right:
            view.PanTenth(1, 0);
            break;
        case Qt::Key_Up:
            view.PanTenth(0, -1);
            break;
        case Qt::Key_Down:
            view.PanTenth(0, 1);
            break;
        default:
            return false;
    }
    UpdateReduced();
    update();
    return true;
}

void CLatticeFrame::OnRButtonDown(QPoint point) {
    QMenu menu(this);
    menu.setTitle(QString::fromUtf8(kContextMenuTitle.data(),
                                    static_cast<qsizetype>(kContextMenuTitle.size())));
    for (const MenuItem& item : MenuItems()) {
        // An id of 0 marks a separator. Other ids travel in the action's data and come back to
        // OnCommand when the item is chosen; a dismissed menu gives null and runs nothing.
        if (item.id == 0) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(
            QString::fromUtf8(item.text.data(), static_cast<qsizetype>(item.text.size())));
        action->setData(item.id);
        // An item without its mark shows no box either.
        action->setCheckable(item.checked);
        action->setChecked(item.checked);
    }
    if (const QAction* chosen = menu.exec(mapToGlobal(point))) {
        OnCommand(chosen->data().toInt());
    }
}

void CLatticeFrame::OnKeyHelp() {
    QString text;
    for (const KeyHelpLine& line : kKeyHelp) {
        // Both texts are put in by one arg() call, so a "%2" inside the first would not be
        // replaced. They are not escaped: the table's texts are read as rich text.
        text +=
            QStringLiteral("<tr><td><b>%1</b></td><td>%2</td></tr>")
                .arg(QString::fromUtf8(line.keys.data(), static_cast<qsizetype>(line.keys.size())),
                     QString::fromUtf8(line.action.data(),
                                       static_cast<qsizetype>(line.action.size())));
    }
    QMessageBox box(
        QMessageBox::NoIcon,
        QString::fromUtf8(kKeyHelpTitle.data(), static_cast<qsizetype>(kKeyHelpTitle.size())),
        QStringLiteral("<table cellspacing=\"4\">%1</table>").arg(text), QMessageBox::Ok, this);
    box.setTextFormat(Qt::RichText);
    box.exec();
}

void CLatticeFrame::paintEvent(QPaintEvent*) {
    OnPaint();
}

void CLatticeFrame::OnPaint() {
    if (m_bComposingReduced) {
        return;  // the window keeps what it showed until the new picture is there
    }
    QPainter painter(this);
    // Qt does not clear an opaque window, so without this fill the area around the picture would
    // keep old pixels.
    painter.fillRect(rect(), Qt::black);
    // Zoomed out, the reduced picture is shown one pixel a pixel; the view places it by its size.
    const std::uint32_t reduction = m_view.Reduction();
    const QImage* picture = reduction > 1 ? m_picture.Reduced(reduction) : m_picture.Bitmap();
    if (picture == nullptr) {
        return;
    }
    // Only the cells that fall inside the client area are copied, so a picture far larger than the
    // window costs no more than the window, at any factor. The view is placed by the picture's own
    // size, which is the lattice's whenever a paint can arrive.
    const qreal ratio = picture->devicePixelRatio();
    const ViewSpan span = SyncView().Visible();
    if (span.countX == 0 || span.countY == 0) {
        return;
    }
    // The source rectangle is in the picture's own pixels; the target is turned from device into
    // logical pixels for the painter, so 30 at a ratio of 1.5 becomes 20.
    const QRect source(static_cast<int>(span.firstX), static_cast<int>(span.firstY),
                       static_cast<int>(span.countX), static_cast<int>(span.countY));
    const QPointF target(static_cast<qreal>(span.targetX) / ratio,
                         static_cast<qreal>(span.targetY) / ratio);
    const std::uint32_t factor = m_view.Factor();
    if (factor == 1) {
        painter.drawImage(target, *picture, source);
    } else {
        // Nearest neighbour over the visible cells only: each cell a factor × factor square.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        // 40 visible cells at factor 8 cover 320 device pixels, which is 160 logical ones at a
        // ratio of 2.
        const QSizeF size(span.countX * static_cast<qreal>(factor) / ratio,
                          span.countY * static_cast<qreal>(factor) / ratio);
        painter.drawImage(QRectF(target, size), *picture, source);
    }
    // Drawn last so that the bar lies over the picture; without a phase there is no bar to show.
    if (const std::optional<qreal> phase = m_runner.BarPhase()) {
        PaintBusyBar(painter, span, ratio, *phase);
    }
}

void CLatticeFrame::PaintBusyBar(QPainter& painter, const ViewSpan& span, qreal ratio,
                                 qreal phase) {
    // The strip is cut to the window. At a ratio of 1, 300 cells at factor 4 starting at 0 would
    // end at 1200, but in a window 800 wide it ends at 800. The count is widened to 64 bits before
    // it is multiplied.
    const qreal left = std::max<qreal>(0, static_cast<qreal>(span.targetX) / ratio);
    const qreal top = std::max<qreal>(0, static_cast<qreal>(span.targetY) / ratio);
    const qreal right = std::min<qreal>(
        width(),
        static_cast<qreal>(span.targetX + std::int64_t{span.countX} * m_view.Factor()) / ratio);
    PaintBusyStrip(painter, QRectF(left, top, right - left, kBusyBarHeight), phase);
}

// The dialog starts from the caller's values, and they are overwritten only when it is accepted; a
// rejected dialog leaves `params` untouched.
bool CLatticeFrame::RunLatticeParamsDlg(LatticeParams& params) {
    CLatticeParamsDlg dialog(this);
    dialog.m_nSizeX = params.sizeX;
    dialog.m_nSizeY = params.sizeY;
    dialog.m_dProbability = params.probability;
    if (dialog.exec() == QDialog::Rejected) {
        return false;
    }
    params = {dialog.m_nSizeX, dialog.m_nSizeY, dialog.m_dProbability};
    return true;
}

bool CLatticeFrame::RunSeedDlg(std::uint32_t& seed) {
    CSeedDlg dialog(this);
    dialog.m_nSeed = seed;
    if (dialog.exec() == QDialog::Rejected) {
        return false;
    }
    seed = dialog.m_nSeed;
    return true;
}

void CLatticeFrame::RunAboutDlg() {
    CAboutDlg dialog(this);
    dialog.exec();
}

bool CLatticeFrame::ReserveImage(std::uint32_t pictureX, std::uint32_t pictureY) {
    return m_picture.Reserve(pictureX, pictureY);
}

// Needs a lattice in the state. The view must learn the picture's size before UpdateReduced, which
// reads the reduction from it. repaint() draws at once, so the picture is on screen before
// PictureChanged tells the listeners.
void CLatticeFrame::ShowImage() {
    const Matrix& lattice = *State().lattice;
    if (!m_picture.Compose(State(), Flags(), devicePixelRatioF())) {
        // The window is redrawn before the message, because the message box is modal and would
        // otherwise stand over an outdated picture.
        repaint();
        ReportMessage(State(), ImageMemoryMessage(lattice.rows, lattice.cols));
        return;
    }
    SyncView().SetPicture(lattice.rows, lattice.cols);
    UpdateReduced();
    repaint();
    emit PictureChanged();
}

void CLatticeFrame::DiscardImage() {
    m_picture.Discard();
    repaint();
    emit PictureChanged();
}

// The panel is made on first use with this window as its commands, host and parent. Later calls
// hide or show the same object, so it keeps its contents.
void CLatticeFrame::TogglePanel() {
    if (m_pPanel == nullptr) {
        m_pPanel = new CLatticePanel(*this, *this, this);
    }
    if (m_pPanel->isVisible()) {
        m_pPanel->hide();
        return;
    }
    m_pPanel->ShowBeside(frameGeometry(), screen());
}

void CLatticeFrame::SetCalmColours(bool on) {
    m_picture.SetCalmColours(on);
    // The picture is recoloured at once only when there is one and no operation is using the
    // state; otherwise the setting waits for the next composition.
    if (Picture() && State().lattice && !Busy()) {
        ShowImage();
    }
}

void CLatticeFrame::WatchPicture(QObject& receiver, std::function<void()> react) {
    // The receiver is the connection's context, so Qt drops the connection when it is destroyed
    // and `react` is not called for a dead object.
    connect(this, &CLatticeFrame::PictureChanged, &receiver, std::move(react));
}

// Unlike RunWork, this may be called without a lattice, and then passes a size of 0.
void CLatticeFrame::RunPanelWork(const std::function<void()>& work) {
    m_runner.Run(State().lattice ? State().lattice->Size() : 0, true, work);
}

void CLatticeFrame::RunWork(WorkKind kind, const std::function<void()>& work) {
    m_runner.Run(State().lattice->Size(), kind != WorkKind::Lattice, work);
}

// A drag is dropped at both ends of an operation, since the picture under the pointer may have
// changed. The update draws the first bar or wipes the last one.
void CLatticeFrame::OnBusyChanged(bool busy) {
    m_bDragging = false;
    setCursor(busy ? Qt::BusyCursor : Qt::ArrowCursor);
    update();
}

std::uint64_t CLatticeFrame::AvailableMemory() const {
    // The qualification is needed: the bare name would find this method and recurse without end.
    return feldorin::AvailableMemory();
}
