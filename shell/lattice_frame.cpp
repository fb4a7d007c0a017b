// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/lattice_frame.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <bit>
#include <climits>
#include <cstring>
#include <exception>
#include <new>
#include <string_view>
#include <system_error>
#include <thread>

#include "model/core/memory.h"
#include "model/lattice/lattice.h"
#include "picture/calm_colours.h"
#include "picture/compose_image.h"
#include "shell/about_dlg.h"
#include "shell/app_icon.h"
#include "shell/lattice_panel.h"
#include "shell/lattice_params_dlg.h"
#include "shell/rules/key_help.h"
#include "shell/seed_dlg.h"

using namespace feldorin;

namespace {

// The picture's words are 0x00BBGGRR; on a little-endian machine that is the byte order R, G, B, X
// of Format_RGBX8888, whose fourth byte must be 0xFF.
static_assert(std::endian::native == std::endian::little);
constexpr QImage::Format kPictureFormat = QImage::Format_RGBX8888;
constexpr std::uint32_t kOpaque = 0xFF000000u;

const QColor kBusyTrackColour(60, 60, 60);
const QColor kBusyBarColour(230, 230, 230);

// The picture's rows start on cache lines, so that the composition can stream whole lines.
constexpr std::size_t kRowAlignment = 64;

void ReleasePixels(void* pixels) {
    ::operator delete[](pixels, std::align_val_t{kRowAlignment});
}

std::unique_ptr<QImage> MakePicture(std::uint32_t pictureX, std::uint32_t pictureY) {
    if (pictureX > INT_MAX || pictureY > INT_MAX) {
        return nullptr;
    }
    const std::size_t bytesPerLine =
        (std::size_t{pictureX} * 4 + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
    void* pixels =
        ::operator new[](bytesPerLine* pictureY, std::align_val_t{kRowAlignment}, std::nothrow);
    if (pixels == nullptr) {
        return nullptr;
    }
    auto image = std::make_unique<QImage>(
        static_cast<uchar*>(pixels), static_cast<int>(pictureX), static_cast<int>(pictureY),
        static_cast<qsizetype>(bytesPerLine), kPictureFormat, ReleasePixels, pixels);
    if (image->isNull()) {
        ReleasePixels(pixels);
        return nullptr;
    }
    return image;
}

bool HasSize(const QImage* image, const Matrix& lattice) {
    return image != nullptr && static_cast<std::uint32_t>(image->width()) == lattice.rows &&
           static_cast<std::uint32_t>(image->height()) == lattice.cols;
}

}  // namespace

CLatticeFrame::CLatticeFrame(SimulationState& state) : CLatticeCommands(state) {
    ReleaseLattice(state);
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
    // While busy, the bar moves; a repaint costs one window's pixels.
    m_busyTimer.setInterval(40);
    connect(&m_busyTimer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

CLatticeFrame::~CLatticeFrame() {
    SimulationState& state = State();
    ReleaseLattice(state);
    state.messageHandler = nullptr;
}

ImageOrigin CLatticeFrame::GetImageOrigin() const {
    const qreal ratio = devicePixelRatioF();
    const Matrix& lattice = *State().lattice;
    ZoomView view = m_view;
    view.SetPicture(lattice.rows, lattice.cols);
    view.SetWindow(qRound(width() * ratio), qRound(height() * ratio));
    // A zoomed view's origin lies within INT32_MIN..0 only for pictures of up to 2³¹ pixels a
    // side; beyond that the cut-off part is clamped.
    const auto narrow = [](std::int64_t v) {
        return static_cast<std::int32_t>(std::max<std::int64_t>(v, INT32_MIN));
    };
    return {narrow(view.OriginX()), narrow(view.OriginY())};
}

const ZoomView& CLatticeFrame::View() {
    return SyncView();
}

ZoomView& CLatticeFrame::SyncView() {
    const qreal ratio = devicePixelRatioF();
    m_view.SetWindow(qRound(width() * ratio), qRound(height() * ratio));
    return m_view;
}

QPoint CLatticeFrame::DevicePoint(QPointF point) const {
    return (point * devicePixelRatioF()).toPoint();
}

void CLatticeFrame::mousePressEvent(QMouseEvent* event) {
    if (m_bBusy) {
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
    if (m_bDragging && !m_bBusy && (event->buttons() & Qt::LeftButton)) {
        OnDrag(event->position());
    }
    QWidget::mouseMoveEvent(event);
}

void CLatticeFrame::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && m_bDragging) {
        OnDrag(event->position());
        m_bDragging = false;
    }
    QWidget::mouseReleaseEvent(event);
}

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
    if (m_bBusy) {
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
    const int notches = m_nWheelRest / kNotch;
    m_nWheelRest -= notches * kNotch;
    if (notches != 0) {
        const QPoint anchor = DevicePoint(event.position());
        SyncView().ZoomSteps(notches, anchor.x(), anchor.y());
        update();
    }
}

void CLatticeFrame::keyPressEvent(QKeyEvent* event) {
    if (m_bBusy) {
        if (event->key() == Qt::Key_Escape && m_pCancel != nullptr) {
            m_pCancel->Cancel();
        }
        event->accept();
        return;
    }
    if (!OnViewKey(*event) && !OnCommandKey(*event)) {
        QWidget::keyPressEvent(event);
    }
}

bool CLatticeFrame::OnCommandKey(const QKeyEvent& event) {
    const Qt::KeyboardModifiers mods =
        event.modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    if (!m_pBitmap || !State().lattice) {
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
    QMessageBox::warning(this, QCoreApplication::applicationName(), text);
}

QImage CLatticeFrame::ScaledPicture() {
    const std::uint32_t factor = m_view.Factor();
    const std::uint64_t wide = std::uint64_t(m_pBitmap->width()) * factor;
    const std::uint64_t high = std::uint64_t(m_pBitmap->height()) * factor;
    if (wide * high > kMaxScaledPixels || wide > INT_MAX || high > INT_MAX) {
        Warn(QStringLiteral("Изображение %1 × %2 пикселей слишком велико; уменьшите увеличение.")
                 .arg(wide)
                 .arg(high));
        return {};
    }
    QImage image(static_cast<int>(wide), static_cast<int>(high), kPictureFormat);
    if (image.isNull()) {
        Warn(QStringLiteral("Недостаточно памяти для изображения %1 × %2 пикселей.")
                 .arg(wide)
                 .arg(high));
        return {};
    }
    // Each source row expanded once, then copied to the factor − 1 rows below it.
    for (int y = 0; y < m_pBitmap->height(); ++y) {
        const auto* source = reinterpret_cast<const std::uint32_t*>(m_pBitmap->constScanLine(y));
        auto* first = reinterpret_cast<std::uint32_t*>(image.scanLine(y * int(factor)));
        for (int x = 0; x < m_pBitmap->width(); ++x) {
            std::fill_n(first + std::size_t(x) * factor, factor, source[x]);
        }
        for (std::uint32_t k = 1; k < factor; ++k) {
            std::memcpy(image.scanLine(y * int(factor) + int(k)), first, wide * 4);
        }
    }
    for (const auto& [key, value] : PictureTextFields(Record(factor))) {
        image.setText(QString::fromStdString(key), QString::fromStdString(value));
    }
    return image;
}

void CLatticeFrame::OnSavePicture() {
    const QImage image = ScaledPicture();
    if (image.isNull()) {
        return;
    }
    QFileDialog dialog(this, QStringLiteral("Сохранить изображение"),
                       QStringLiteral("feldorin.png"), QStringLiteral("PNG (*.png)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("png"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return;
    }
    const QString file = dialog.selectedFiles().constFirst();
    if (!image.save(file, "PNG")) {
        Warn(QStringLiteral("Не удалось записать файл %1.").arg(file));
    }
}

void CLatticeFrame::OnCopyPicture() {
    const QImage image = ScaledPicture();
    if (!image.isNull()) {
        QGuiApplication::clipboard()->setImage(image);
    }
}

void CLatticeFrame::OnCopyCommand() {
    const RenderCommand command = RenderCommandLine(Record(m_view.Factor()));
    QGuiApplication::clipboard()->setText(QString::fromStdString(command.text));
    if (!command.exact) {
        Warn(
            QStringLiteral("Команда скопирована, но картину повторит не точно: feldorin-cli "
                           "render покажет и скрытые путь или вытеснение, найденные раньше "
                           "показанных."));
    }
}

void CLatticeFrame::closeEvent(QCloseEvent* event) {
    if (!m_bBusy) {
        QWidget::closeEvent(event);
        return;
    }
    // The state belongs to the working thread until it returns: close right after.
    if (m_pCancel != nullptr) {
        m_pCancel->Cancel();
    }
    m_bCloseAfterWork = true;
    event->ignore();
}

bool CLatticeFrame::OnViewKey(const QKeyEvent& event) {
    const bool ctrl = event.modifiers() & Qt::ControlModifier;
    ZoomView& view = SyncView();
    switch (event.key()) {
        case Qt::Key_Equal:
        case Qt::Key_Plus:
            if (!ctrl) {
                return false;
            }
            view.ZoomAtCentre(StepZoomFactor(view.Factor(), 1));
            break;
        case Qt::Key_Minus:
            if (!ctrl) {
                return false;
            }
            view.ZoomAtCentre(StepZoomFactor(view.Factor(), -1));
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
    update();
    return true;
}

void CLatticeFrame::OnRButtonDown(QPoint point) {
    QMenu menu(this);
    menu.setTitle(QString::fromUtf8(kContextMenuTitle.data(),
                                    static_cast<qsizetype>(kContextMenuTitle.size())));
    for (const MenuItem& item : MenuItems()) {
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
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (!m_pBitmap) {
        return;
    }
    // Only the cells that fall inside the client area are copied, so a picture far larger than the
    // window costs no more than the window, at any factor. The view is placed by the picture's own
    // size, which is the lattice's whenever a paint can arrive.
    const qreal ratio = m_pBitmap->devicePixelRatio();
    const ViewSpan span = SyncView().Visible();
    if (span.countX == 0 || span.countY == 0) {
        return;
    }
    const QRect source(static_cast<int>(span.firstX), static_cast<int>(span.firstY),
                       static_cast<int>(span.countX), static_cast<int>(span.countY));
    const QPointF target(static_cast<qreal>(span.targetX) / ratio,
                         static_cast<qreal>(span.targetY) / ratio);
    const std::uint32_t factor = m_view.Factor();
    if (factor == 1) {
        painter.drawImage(target, *m_pBitmap, source);
    } else {
        // Nearest neighbour over the visible cells only: each cell a factor × factor square.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        const QSizeF size(span.countX * static_cast<qreal>(factor) / ratio,
                          span.countY * static_cast<qreal>(factor) / ratio);
        painter.drawImage(QRectF(target, size), *m_pBitmap, source);
    }
    if (m_bBusy && m_busyClock.elapsed() >= m_nBusyBarDelayMs) {
        PaintBusyBar(painter, span, ratio);
    }
}

void CLatticeFrame::PaintBusyBar(QPainter& painter, const ViewSpan& span, qreal ratio) {
    const qreal left = std::max<qreal>(0, static_cast<qreal>(span.targetX) / ratio);
    const qreal top = std::max<qreal>(0, static_cast<qreal>(span.targetY) / ratio);
    const qreal right = std::min<qreal>(
        width(),
        static_cast<qreal>(span.targetX + std::int64_t{span.countX} * m_view.Factor()) / ratio);
    const qreal barWidth = right - left;
    constexpr qreal kHeight = 3;
    painter.fillRect(QRectF(left, top, barWidth, kHeight), kBusyTrackColour);
    // Indeterminate: a quarter of the width sweeping left to right once a second and a half.
    const qreal phase = static_cast<qreal>(m_busyClock.elapsed() % 1500) / 1500.0;
    const qreal segment = barWidth / 4;
    const qreal start = left + phase * (barWidth + segment) - segment;
    painter.fillRect(QRectF(std::max(start, left), top,
                            std::min(start + segment, right) - std::max(start, left), kHeight),
                     kBusyBarColour);
}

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
    m_pNextBitmap.reset();
    if (m_pBitmap && static_cast<std::uint32_t>(m_pBitmap->width()) == pictureX &&
        static_cast<std::uint32_t>(m_pBitmap->height()) == pictureY) {
        return true;  // the present picture's storage will do
    }
    m_pNextBitmap = MakePicture(pictureX, pictureY);
    return m_pNextBitmap != nullptr;
}

void CLatticeFrame::ShowImage() {
    const Matrix& lattice = *State().lattice;
    // A new picture of an unchanged size reuses the storage of the last one: its pages are
    // already mapped, which saves more than the composition costs.
    std::unique_ptr<QImage> image = std::move(m_pNextBitmap);
    if (!HasSize(image.get(), lattice)) {
        image = HasSize(m_pBitmap.get(), lattice) ? std::move(m_pBitmap) : nullptr;
    }
    m_pBitmap.reset();
    if (!image) {
        image = MakePicture(lattice.rows, lattice.cols);
    }
    if (!image) {
        repaint();
        ReportMessage(State(), ImageMemoryMessage(lattice.rows, lattice.cols));
        return;
    }
    // Composed straight into the image's own rows: no per-pixel call through the paint engine.
    auto* pixels = reinterpret_cast<std::uint32_t*>(image->bits());
    const std::size_t stride =
        static_cast<std::size_t>(image->bytesPerLine()) / sizeof(std::uint32_t);
    std::vector<std::uint32_t> calm;
    if (m_bCalmColours) {
        try {
            calm = feldorin::CalmColours(State());
        } catch (const std::bad_alloc&) {
            calm.clear();  // no room for the table: the labels' own colours will do
        }
    }
    if (!calm.empty()) {
        ComposeImageWith(State(), Flags(), calm.data(), pixels, stride, kOpaque);
    } else {
        ComposeImage(State(), Flags(), pixels, stride, kOpaque);
    }
    image->setDevicePixelRatio(devicePixelRatioF());
    m_pBitmap = std::move(image);
    SyncView().SetPicture(lattice.rows, lattice.cols);
    repaint();
    emit PictureChanged();
}

void CLatticeFrame::DiscardImage() {
    m_pBitmap.reset();
    m_pNextBitmap.reset();
    repaint();
    emit PictureChanged();
}

void CLatticeFrame::TogglePanel() {
    if (m_pPanel == nullptr) {
        m_pPanel = new CLatticePanel(*this);
    }
    if (m_pPanel->isVisible()) {
        m_pPanel->hide();
        return;
    }
    // Beside the window, to its right, where the screen allows.
    m_pPanel->move(frameGeometry().topRight() + QPoint(8, 0));
    m_pPanel->show();
    m_pPanel->raise();
}

void CLatticeFrame::SetCalmColours(bool on) {
    m_bCalmColours = on;
    if (m_pBitmap && State().lattice && !m_bBusy) {
        ShowImage();
    }
}

void CLatticeFrame::RunWork(WorkKind kind, const std::function<void()>& work) {
    if (State().lattice->Size() < m_nWorkThreadCells || !RunWorkThread(kind, work)) {
        work();
    }
}

bool CLatticeFrame::RunWorkThread(WorkKind kind, const std::function<void()>& work) {
    CancelToken token;
    std::exception_ptr failure;
    QEventLoop loop;
    std::thread worker;
    try {
        worker = std::thread([&] {
            const CancelScope scope(token);
            try {
                work();
            } catch (...) {
                failure = std::current_exception();
            }
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
    } catch (const std::system_error&) {
        return false;  // no thread to be had (an address-space limit, say): work here instead
    }
    m_bBusy = true;
    m_bDragging = false;
    m_pCancel = kind == WorkKind::Lattice ? nullptr : &token;
    m_busyClock.start();
    m_busyTimer.start();
    setCursor(Qt::BusyCursor);
    loop.exec();
    worker.join();
    m_busyTimer.stop();
    m_pCancel = nullptr;
    m_bBusy = false;
    setCursor(Qt::ArrowCursor);
    update();
    if (m_bCloseAfterWork) {
        m_bCloseAfterWork = false;
        QTimer::singleShot(0, this, &QWidget::close);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    return true;
}

std::uint64_t CLatticeFrame::AvailableMemory() const {
    return feldorin::AvailableMemory();
}
