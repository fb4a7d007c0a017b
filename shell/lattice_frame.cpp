// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/lattice_frame.h"

#include <QCoreApplication>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <bit>
#include <climits>
#include <new>
#include <string_view>

#include "model/core/memory.h"
#include "model/lattice/lattice.h"
#include "picture/compose_image.h"
#include "shell/about_dlg.h"
#include "shell/app_icon.h"
#include "shell/lattice_params_dlg.h"

using namespace feldorin;

namespace {

// The picture's words are 0x00BBGGRR; on a little-endian machine that is the byte order R, G, B, X
// of Format_RGBX8888, whose fourth byte must be 0xFF.
static_assert(std::endian::native == std::endian::little);
constexpr QImage::Format kPictureFormat = QImage::Format_RGBX8888;
constexpr std::uint32_t kOpaque = 0xFF000000u;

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
}

CLatticeFrame::~CLatticeFrame() {
    SimulationState& state = State();
    ReleaseLattice(state);
    state.messageHandler = nullptr;
}

ImageOrigin CLatticeFrame::GetImageOrigin() const {
    const qreal ratio = devicePixelRatioF();
    const Matrix& lattice = *State().lattice;
    return feldorin::GetImageOrigin(qRound(width() * ratio), qRound(height() * ratio), lattice.rows,
                                    lattice.cols);
}

void CLatticeFrame::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        OnRButtonDown(event->position().toPoint());
    }
    QWidget::mousePressEvent(event);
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

void CLatticeFrame::paintEvent(QPaintEvent*) {
    OnPaint();
}

void CLatticeFrame::OnPaint() {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (!m_pBitmap) {
        return;
    }
    // Only the part that falls inside the client area is copied, so a picture far larger than the
    // window costs no more than the window.
    // Placed by the picture's own size, which is the lattice's whenever a paint can arrive.
    const qreal ratio = m_pBitmap->devicePixelRatio();
    const int deviceWidth = qRound(width() * ratio);
    const int deviceHeight = qRound(height() * ratio);
    const ImageOrigin origin = feldorin::GetImageOrigin(
        deviceWidth, deviceHeight, static_cast<std::uint32_t>(m_pBitmap->width()),
        static_cast<std::uint32_t>(m_pBitmap->height()));
    const QRect visible(0, 0, std::min(m_pBitmap->width(), std::max(0, deviceWidth - origin.x)),
                        std::min(m_pBitmap->height(), std::max(0, deviceHeight - origin.y)));
    if (visible.isEmpty()) {
        return;
    }
    painter.drawImage(QPointF(origin.x / ratio, origin.y / ratio), *m_pBitmap, visible);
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
    ComposeImage(State(), Flags(), reinterpret_cast<std::uint32_t*>(image->bits()),
                 static_cast<std::size_t>(image->bytesPerLine()) / sizeof(std::uint32_t), kOpaque);
    image->setDevicePixelRatio(devicePixelRatioF());
    m_pBitmap = std::move(image);
    repaint();
}

void CLatticeFrame::DiscardImage() {
    m_pBitmap.reset();
    m_pNextBitmap.reset();
    repaint();
}

std::uint64_t CLatticeFrame::AvailableMemory() const {
    return feldorin::AvailableMemory();
}
