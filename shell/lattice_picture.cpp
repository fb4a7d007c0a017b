// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/lattice_picture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "model/lattice/lattice.h"
#include "picture/calm_colours.h"
#include "picture/compose_reduced.h"

using namespace feldorin;

namespace {

// The picture's words are 0x00BBGGRR; on a little-endian machine that is the byte order R, G, B, X
// of Format_RGBX8888, whose fourth byte must be 0xFF.
static_assert(std::endian::native == std::endian::little);
// Composes a lattice into a QImage whose pixel words are written directly, and turns that image
// into exports. Compose takes the storage that Reserve left, or the last picture's, and keeps the
// colour table it used in m_calm, so that a later ComposeReduced colours the same way. Scaled
// builds the image that SavePicture and CopyPicture hand out, while CopyCommand exports a command
// line instead. The exports describe the colouring actually composed, not the current setting,
// through AsComposed.
constexpr QImage::Format kPictureFormat = QImage::Format_RGBX8888;
// Passed as the composers' fill. ComposeImage ORs it into each word it writes, so that a colour
// 0x00BBGGRR is stored as 0xFFBBGGRR.
constexpr std::uint32_t kOpaque = 0xFF000000u;

// The picture's rows start on cache lines, so that the composition can stream whole lines.
constexpr std::size_t kRowAlignment = 64;

// The cleanup function given to QImage, which calls it once the last image sharing the buffer is
// gone. The aligned delete has to match the aligned new in MakePicture.
void ReleasePixels(void* pixels) {
    ::operator delete[](pixels, std::align_val_t{kRowAlignment});
}

std::unique_ptr<QImage> MakePicture(std::uint32_t pictureX, std::uint32_t pictureY) {
    // QImage takes its sides as int, so a larger side is refused before the casts below could
    // change it.
    if (pictureX > INT_MAX || pictureY > INT_MAX) {
        return nullptr;
    }
    // Rounds the row up to a multiple of 64 bytes: 100 pixels need 400 bytes, (400 + 63) / 64 is
    // 7, and 7 × 64 gives 448.
    const std::size_t bytesPerLine =
        (std::size_t{pictureX} * 4 + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
    // The nothrow form reports a lack of memory as null, which callers handle as an ordinary
    // failure.
    void* pixels =
        ::operator new[](bytesPerLine* pictureY, std::align_val_t{kRowAlignment}, std::nothrow);
    if (pixels == nullptr) {
        return nullptr;
    }
    auto image = std::make_unique<QImage>(
        static_cast<uchar*>(pixels), static_cast<int>(pictureX), static_cast<int>(pictureY),
        static_cast<qsizetype>(bytesPerLine), kPictureFormat, ReleasePixels, pixels);
    // A QImage that refuses its arguments, such as a side of 0, takes no ownership and never calls
    // the cleanup function, so the buffer is released here.
    if (image->isNull()) {
        ReleasePixels(pixels);
        return nullptr;
    }
    return image;
}

// Width goes with lattice.rows and height with lattice.cols, because the matrix is stored x-major:
// each of its rows is one x, which is a column of the picture.
bool HasSize(const QImage* image, const Matrix& lattice) {
    return image != nullptr && static_cast<std::uint32_t>(image->width()) == lattice.rows &&
           static_cast<std::uint32_t>(image->height()) == lattice.cols;
}

}  // namespace

bool CLatticePicture::Reserve(std::uint32_t pictureX, std::uint32_t pictureY) {
    // An earlier reservation is given up first, so its memory is free for the new one.
    m_pNextBitmap.reset();
    if (m_pBitmap && static_cast<std::uint32_t>(m_pBitmap->width()) == pictureX &&
        static_cast<std::uint32_t>(m_pBitmap->height()) == pictureY) {
        return true;  // the present picture's storage will do
    }
    m_pNextBitmap = MakePicture(pictureX, pictureY);
    return m_pNextBitmap != nullptr;
}

bool CLatticePicture::Compose(const SimulationState& state, DisplayFlags flags, qreal ratio) {
    const Matrix& lattice = *state.lattice;
    // A new picture of an unchanged size reuses the storage of the last one: its pages are
    // already mapped, which saves more than the composition costs.
    m_pReduced.reset();
    // Storage is tried in order: the reservation, then the last picture, then a new allocation.
    // One of the wrong size is not used, so a stale reservation does no harm.
    std::unique_ptr<QImage> image = std::move(m_pNextBitmap);
    if (!HasSize(image.get(), lattice)) {
        image = HasSize(m_pBitmap.get(), lattice) ? std::move(m_pBitmap) : nullptr;
    }
    // Frees an old picture of another size before MakePicture allocates, so the two need not fit
    // in memory together. It also means that a failure leaves no picture at all.
    m_pBitmap.reset();
    if (!image) {
        image = MakePicture(lattice.rows, lattice.cols);
    }
    if (!image) {
        return false;
    }
    // Composed straight into the image's own rows: no per-pixel call through the paint engine.
    auto* pixels = reinterpret_cast<std::uint32_t*>(image->bits());
    // The composers step in words, not bytes: a row of 448 bytes has a stride of 112, although
    // only 100 of them may be pixels.
    const std::size_t stride =
        static_cast<std::size_t>(image->bytesPerLine()) / sizeof(std::uint32_t);
    std::vector<std::uint32_t>& calm = m_calm;
    // An empty table is what selects the labels' own colours, here and in ComposeReduced, so the
    // last picture's table must not linger when calm colours are off.
    calm.clear();
    if (m_bCalmColours) {
        try {
            calm = feldorin::CalmColours(state);
        } catch (const std::bad_alloc&) {
            calm.clear();  // no room for the table: the labels' own colours will do
        }
    }
    if (!calm.empty()) {
        ComposeImageWith(state, flags, calm.data(), pixels, stride, kOpaque);
    } else {
        ComposeImage(state, flags, pixels, stride, kOpaque);
    }
    // A lattice without labels is all black in either colouring.
    m_bComposedCalm = m_bCalmColours && (!calm.empty() || state.colours->Size() == 0);
    image->setDevicePixelRatio(ratio);
    // Stored only once finished: until this line m_pBitmap is null, so a composition that throws
    // leaves no half-made picture behind.
    m_pBitmap = std::move(image);
    return true;
}

PictureRecord CLatticePicture::AsComposed(const PictureRecord& record) const {
    PictureRecord composed = record;
    // The setting m_bCalmColours may have changed since the last Compose, or its table may have
    // failed to allocate, so the flag recorded at composition is used.
    composed.calmColours = m_bComposedCalm;
    return composed;
}

void CLatticePicture::Discard() {
    m_pBitmap.reset();
    m_pNextBitmap.reset();
    m_pReduced.reset();
    m_calm.clear();
}

bool CLatticePicture::ComposeReduced(const SimulationState& state, DisplayFlags flags,
                                     std::uint32_t reduction, qreal ratio,
                                     const std::function<void(const std::function<void()>&)>& run) {
    // Dropped at the start, so that neither a failure nor an exception from `run` leaves a reduced
    // picture of an earlier state.
    m_pReduced.reset();
    const Matrix& lattice = *state.lattice;
    auto image = std::make_unique<QImage>(static_cast<int>(ReducedSide(lattice.rows, reduction)),
                                          static_cast<int>(ReducedSide(lattice.cols, reduction)),
                                          kPictureFormat);
    if (image->isNull()) {
        return false;
    }
    auto* pixels = reinterpret_cast<std::uint32_t*>(image->bits());
    const std::size_t stride =
        static_cast<std::size_t>(image->bytesPerLine()) / sizeof(std::uint32_t);
    // hardware_concurrency() may return 0 when the count is unknown; at least one thread is asked
    // for.
    const std::uint32_t threads = std::max(1u, std::thread::hardware_concurrency());
    // The lambda refers to locals of this call, so `run` must not return before the work has
    // ended.
    run([&] {
        if (!m_calm.empty()) {
            ComposeReducedWith(state, flags, m_calm.data(), reduction, pixels, stride, kOpaque,
                               threads);
        } else {
            feldorin::ComposeReduced(state, flags, reduction, pixels, stride, kOpaque, threads);
        }
    });
    image->setDevicePixelRatio(ratio);
    m_pReduced = std::move(image);
    // Set together with the picture, since Reduced compares it before handing the picture out.
    m_nReduction = reduction;
    return true;
}

const QImage* CLatticePicture::Reduced(std::uint32_t reduction) const {
    // m_nReduction outlives a reset of m_pReduced, so a matching number can still give null.
    return m_nReduction == reduction ? m_pReduced.get() : nullptr;
}

QImage CLatticePicture::Scaled(const PictureRecord& record, QString& warning) const {
    if (record.reduction > 1) {
        const QImage* reduced = Reduced(record.reduction);
        if (reduced == nullptr) {
            warning = QStringLiteral("Недостаточно памяти для уменьшенного изображения.");
            return {};
        }
        // Works on a copy, because the pixel ratio and the text fields set below belong to the
        // export and the window's picture must keep its own.
        QImage image = reduced->copy();
        image.setDevicePixelRatio(1);
        for (const auto& [key, value] : PictureTextFields(AsComposed(record))) {
            image.setText(QString::fromStdString(key), QString::fromStdString(value));
        }
        return image;
    }
    const std::uint32_t factor = record.scale;
    // Widened to 64 bits before multiplying. Once both sides pass the INT_MAX tests their product
    // is below 2^62, so the pixel count cannot wrap round and slip under the limit.
    const std::uint64_t wide = std::uint64_t(m_pBitmap->width()) * factor;
    const std::uint64_t high = std::uint64_t(m_pBitmap->height()) * factor;
    if (wide * high > kMaxScaledPixels || wide > INT_MAX || high > INT_MAX) {
        warning =
            QStringLiteral("Изображение %1 × %2 пикселей слишком велико; уменьшите увеличение.")
                .arg(wide)
                .arg(high);
        return {};
    }
    QImage image(static_cast<int>(wide), static_cast<int>(high), kPictureFormat);
    if (image.isNull()) {
        warning = QStringLiteral("Недостаточно памяти для изображения %1 × %2 пикселей.")
                      .arg(wide)
                      .arg(high);
        return {};
    }
    // Each source row expanded once, then copied to the factor − 1 rows below it.
    for (int y = 0; y < m_pBitmap->height(); ++y) {
        const auto* source = reinterpret_cast<const std::uint32_t*>(m_pBitmap->constScanLine(y));
        auto* first = reinterpret_cast<std::uint32_t*>(image.scanLine(y * int(factor)));
        for (int x = 0; x < m_pBitmap->width(); ++x) {
            // With a factor of 3, source pixel 2 fills words 6 to 8 of the row.
            std::fill_n(first + std::size_t(x) * factor, factor, source[x]);
        }
        // With a factor of 3, source row 2 is expanded into row 6 and copied to rows 7 and 8; with
        // a factor of 1 nothing is copied.
        for (std::uint32_t k = 1; k < factor; ++k) {
            std::memcpy(image.scanLine(y * int(factor) + int(k)), first, wide * 4);
        }
    }
    for (const auto& [key, value] : PictureTextFields(AsComposed(record))) {
        image.setText(QString::fromStdString(key), QString::fromStdString(value));
    }
    return image;
}

QString CLatticePicture::SavePicture(const PictureRecord& record,
                                     const std::function<QString()>& askFile) const {
    // Scaled before asking, so that a picture too large is refused before a name is chosen.
    QString warning;
    const QImage image = Scaled(record, warning);
    if (image.isNull()) {
        return warning;
    }
    const QString file = askFile();
    // An empty name means that the user chose no file, which ends without a warning just as a
    // successful save does.
    if (file.isEmpty() || image.save(file, "PNG")) {
        return {};
    }
    return QStringLiteral("Не удалось записать файл %1.").arg(file);
}

QString CLatticePicture::CopyPicture(const PictureRecord& record) const {
    QString warning;
    const QImage image = Scaled(record, warning);
    // On failure the clipboard keeps what it held, and only the warning is returned.
    if (!image.isNull()) {
        QGuiApplication::clipboard()->setImage(image);
    }
    return warning;
}

QString CLatticePicture::CopyCommand(const PictureRecord& record) const {
    const RenderCommand command = RenderCommandLine(AsComposed(record));
    // The command is copied even when it is not exact; the warning then accompanies it rather than
    // replacing it.
    QGuiApplication::clipboard()->setText(QString::fromStdString(command.text));
    if (command.exact) {
        return {};
    }
    return QStringLiteral(
        "Команда скопирована, но картину повторит не точно: feldorin-cli render покажет и скрытые "
        "путь или вытеснение, найденные раньше показанных.");
}
