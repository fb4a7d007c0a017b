// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QGroupBox>
#include <cstdint>

class QLabel;
class QWidget;

// The panel's key to the picture's colours ("Обозначения"): a swatch for each layer drawn over the
// clusters (the path, the displacement, the largest cluster alone) and, while the calm colouring
// is on, its scale by cluster size, numbered in cells for the present lattice, and the calm
// colour of the largest cluster. The swatches are QLabels named swatch-path, swatch-displacement,
// swatch-largest, swatch-calm-largest and calm-scale.
class CColourLegend : public QGroupBox {
    Q_OBJECT

  public:
    explicit CColourLegend(QWidget* parent = nullptr);

    // The calm part shown when `calm` and there is a lattice of `cells` cells (0: none).
    void SetColouring(bool calm, std::uint64_t cells);

    static constexpr int kSwatchSide = 14;
    static constexpr int kScaleWidth = 180;

  private:
    QWidget* m_pCalm = nullptr;
    QLabel* m_pMiddle = nullptr;
    QLabel* m_pLargest = nullptr;
};
