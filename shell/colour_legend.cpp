// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/colour_legend.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>
#include <cmath>

#include "picture/calm_colours.h"
#include "picture/compose_image.h"

using namespace feldorin;

namespace {

// Builds the colour key from small framed images with captions, and shows or hides its calm part.
// The constructor makes every widget once; SetColouring then changes only the visibility and two
// numbers. The swatches use the picture's own colour constants, so the key follows them. Those
// words hold red in the low byte, so ToRgb takes them apart for QImage: 0x00FFC864 becomes red
// 100, green 200, blue 255.
QRgb ToRgb(std::uint32_t word) {
    return qRgb(int(word & 0xFF), int((word >> 8) & 0xFF), int((word >> 16) & 0xFF));
}

// A grey frame keeps a white or a dark swatch apart from the panel's own background.
constexpr QRgb kFrame = qRgb(128, 128, 128);

// Taken by value: QImage shares its pixels until one is written, so the frame goes onto a separate
// copy and the caller's image stays as it was.
QImage Framed(QImage image) {
    for (int x = 0; x < image.width(); ++x) {
        image.setPixel(x, 0, kFrame);
        image.setPixel(x, image.height() - 1, kFrame);
    }
    for (int y = 0; y < image.height(); ++y) {
        image.setPixel(0, y, kFrame);
        image.setPixel(image.width() - 1, y, kFrame);
    }
    return image;
}

// The label belongs to `parent`, which deletes it.
QLabel* Swatch(std::uint32_t word, const char* name, QWidget* parent) {
    QImage image(CColourLegend::kSwatchSide, CColourLegend::kSwatchSide, QImage::Format_RGB32);
    image.fill(ToRgb(word));
    auto* swatch = new QLabel(parent);
    swatch->setPixmap(QPixmap::fromImage(Framed(image)));
    swatch->setObjectName(QString::fromLatin1(name));
    return swatch;
}

// The calm scale from t = 0 at the left to t = 1 at the right.
QLabel* Scale(QWidget* parent) {
    // Dividing by width − 1 brings the last column to t = 1 exactly: of 180 columns, x = 179 gives
    // 179 / 179. The frame then covers the outermost pixels.
    QImage image(CColourLegend::kScaleWidth, CColourLegend::kSwatchSide, QImage::Format_RGB32);
    for (int x = 0; x < image.width(); ++x) {
        const QRgb rgb = ToRgb(CalmScaleColour(double(x) / (image.width() - 1)));
        for (int y = 0; y < image.height(); ++y) {
            image.setPixel(x, y, rgb);
        }
    }
    auto* scale = new QLabel(parent);
    scale->setPixmap(QPixmap::fromImage(Framed(image)));
    scale->setObjectName(QStringLiteral("calm-scale"));
    return scale;
}

// Appends below the rows the grid already counts, so rows stand in the order of the calls. The
// caption gets the swatch's parent, so both belong to one widget.
void AddRow(QGridLayout* rows, QLabel* swatch, const QString& text) {
    const int row = rows->rowCount();
    rows->addWidget(swatch, row, 0);
    rows->addWidget(new QLabel(text, swatch->parentWidget()), row, 1);
}

}  // namespace

CColourLegend::CColourLegend(QWidget* parent) : QGroupBox(QStringLiteral("Обозначения"), parent) {
    setObjectName(QStringLiteral("legend"));
    auto* layout = new QVBoxLayout(this);
    auto* rows = new QGridLayout;
    rows->setColumnStretch(1, 1);
    AddRow(rows, Swatch(kPathColour, "swatch-path", this), QStringLiteral("путь"));
    AddRow(rows, Swatch(kDisplacedColour, "swatch-displacement", this),
           QStringLiteral("вытеснение"));
    AddRow(rows, Swatch(kMaxClusterColour, "swatch-largest", this),
           QStringLiteral("наибольший кластер"));
    layout->addLayout(rows);

    // The calm scale numbered at its ends and its middle: t = ln s / ln N puts √N cells there.
    m_pCalm = new QWidget(this);
    auto* calm = new QVBoxLayout(m_pCalm);
    calm->setContentsMargins(0, 0, 0, 0);
    calm->addWidget(new QLabel(QStringLiteral("кластеры по размеру, клеток:"), m_pCalm));
    auto* scaleBox = new QWidget(m_pCalm);
    // As wide as the scale's image, so the numbers 1 and N line up with its two ends.
    scaleBox->setFixedWidth(kScaleWidth);
    auto* scale = new QGridLayout(scaleBox);
    scale->setContentsMargins(0, 0, 0, 0);
    scale->setVerticalSpacing(0);
    scale->addWidget(Scale(scaleBox), 0, 0, 1, 3);
    m_pMiddle = new QLabel(scaleBox);
    m_pLargest = new QLabel(scaleBox);
    scale->addWidget(new QLabel(QStringLiteral("1"), scaleBox), 1, 0, Qt::AlignLeft);
    scale->addWidget(m_pMiddle, 1, 1, Qt::AlignHCenter);
    scale->addWidget(m_pLargest, 1, 2, Qt::AlignRight);
    // Equal thirds put the middle number under the centre of the scale.
    for (int column = 0; column < 3; ++column) {
        scale->setColumnStretch(column, 1);
    }
    calm->addWidget(scaleBox);
    auto* largest = new QHBoxLayout;
    largest->addWidget(Swatch(kCalmLargestColour, "swatch-calm-largest", m_pCalm));
    largest->addWidget(new QLabel(QStringLiteral("наибольший кластер в спокойных цветах"), m_pCalm),
                       1);
    calm->addLayout(largest);
    layout->addWidget(m_pCalm);
    // Hidden until SetColouring reports a lattice, as two of the numbers are still empty.
    m_pCalm->hide();
}

// With 0 cells the numbers keep their old text, unseen because the part is hidden. 1000 cells give
// a middle of 32, from √1000 ≈ 31.6.
void CColourLegend::SetColouring(bool calm, std::uint64_t cells) {
    m_pCalm->setVisible(calm && cells != 0);
    if (cells != 0) {
        m_pMiddle->setText(QString::number(std::llround(std::sqrt(double(cells)))));
        m_pLargest->setText(QString::number(cells));
    }
}
