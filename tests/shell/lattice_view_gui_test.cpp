// SPDX-License-Identifier: GPL-3.0-or-later
// The zoomed and moved view of the window, driven by real keys, wheel turns and drags, with every
// pixel read back against the picture rule scaled up.
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QWheelEvent>
#include <vector>

#include "picture/compose_image.h"
#include "shell/lattice_frame.h"
#include "shell/rules/image_origin.h"
#include "shell/rules/key_help.h"
#include "tests/shell/gui_test_support.h"

using namespace feldorin;
using namespace feldorin::test;

namespace {

// What the window must show: the picture rule's cell under each pixel at `factor` from `origin`,
// black elsewhere. Returns the first pixel that differs, or an empty string.
QString FirstDifference(const QImage& shot, const SimulationState& state, DisplayFlags flags,
                        std::uint32_t factor, std::int64_t originX, std::int64_t originY) {
    const Matrix& lattice = *state.lattice;
    std::vector<std::uint32_t> picture(lattice.Size());
    ComposeImage(state, flags, picture.data(), lattice.rows);
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const std::int64_t dx = x - originX;
            const std::int64_t dy = y - originY;
            std::uint32_t want = 0;
            if (dx >= 0 && dy >= 0 && dx / factor < lattice.rows && dy / factor < lattice.cols) {
                want = picture[static_cast<std::size_t>(dy / factor) * lattice.rows +
                               static_cast<std::size_t>(dx / factor)];
            }
            if (Word(shot, x, y) != want) {
                return QStringLiteral("pixel %1,%2: %3 instead of %4")
                    .arg(x)
                    .arg(y)
                    .arg(Word(shot, x, y), 0, 16)
                    .arg(want, 0, 16);
            }
        }
    }
    return {};
}

void TurnWheel(QWidget& widget, QPoint point, int notches, Qt::KeyboardModifiers modifiers) {
    QWheelEvent event(point, widget.mapToGlobal(point), QPoint(),
                      QPoint(0, notches * QWheelEvent::DefaultDeltasPerStep), Qt::NoButton,
                      modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&widget, &event);
}

void Drag(QWidget& widget, QPoint from, QPoint to) {
    QTest::mousePress(&widget, Qt::LeftButton, {}, from);
    QTest::mouseMove(&widget, (from + to) / 2);
    QTest::mouseMove(&widget, to);
    QTest::mouseRelease(&widget, Qt::LeftButton, {}, to);
}

}  // namespace

class LatticeViewTest : public FrameTest {
    Q_OBJECT

  private:
    QString ShownDifference() {
        const ZoomView& view = Frame().View();
        return FirstDifference(Grab(Frame()), m_state, Frame().Flags(), view.Factor(),
                               view.OriginX(), view.OriginY());
    }

  private slots:
    void init() {
        QVERIFY(StartFrame([seed = 777u]() mutable { return seed++; }));
    }
    void cleanup() { EndFrame(); }

    // F1 lists every key and mouse command in a box of the window's own.
    void keysBox() {
        auto seen = std::make_shared<QString>();
        auto title = std::make_shared<QString>();
        auto owned = std::make_shared<bool>(false);
        QWidget* frame = m_frame.get();
        WhenModal<QMessageBox>([=](QMessageBox* box) {
            *title = box->windowTitle();
            *seen = box->text();
            *owned = box->parentWidget() == frame;
            box->button(QMessageBox::Ok)->click();
        });
        QTest::keyClick(&Frame(), Qt::Key_F1);
        QCOMPARE(*title, QStringLiteral("Клавиши"));
        QVERIFY(*owned);
        for (const KeyHelpLine& line : kKeyHelp) {
            QVERIFY2(seen->contains(QString::fromUtf8(line.keys.data())), line.keys.data());
            QVERIFY(seen->contains(QString::fromUtf8(line.action.data())));
        }
    }

    // Ctrl+= and Ctrl++ step in, Ctrl+- out, along the list and no further than its ends; while
    // the zoomed picture fits it is centred by the origin rule.
    void keysStepAlongTheListCentred() {
        AcceptParams(Frame(), "50", "50", "0.75");
        RightClickAndChoose(Frame(), kPath);
        QCOMPARE(Frame().View().Factor(), 1u);
        QTest::keyClick(&Frame(), Qt::Key_Minus, Qt::ControlModifier);
        QCOMPARE(Frame().View().Factor(), 1u);
        const std::uint32_t in[] = {2, 3, 4, 6, 8};
        for (const std::uint32_t f : in) {
            QTest::keyClick(&Frame(), f % 2 ? Qt::Key_Plus : Qt::Key_Equal, Qt::ControlModifier);
            QCOMPARE(Frame().View().Factor(), f);
            const ImageOrigin o = GetImageOrigin(640, 480, 50 * f, 50 * f);
            QCOMPARE(Frame().View().OriginX(), std::int64_t{o.x});
            QCOMPARE(Frame().View().OriginY(), std::int64_t{o.y});
            QCOMPARE(ShownDifference(), QString());
        }
        for (int k = 0; k < 10; ++k) {
            QTest::keyClick(&Frame(), Qt::Key_Equal, Qt::ControlModifier);
        }
        QCOMPARE(Frame().View().Factor(), 64u);
        QTest::keyClick(&Frame(), Qt::Key_Minus, Qt::ControlModifier);
        QCOMPARE(Frame().View().Factor(), 48u);
        QTest::keyClick(&Frame(), Qt::Key_0, Qt::ControlModifier);
        QCOMPARE(Frame().View().Factor(), 1u);
        QCOMPARE(Frame().GetImageOrigin(), (ImageOrigin{295, 215}));
        QCOMPARE(ShownDifference(), QString());
    }

    // A picture larger than the window on both axes, moved off its centre: Ctrl+= and Ctrl+-
    // keep the cell under the window's centre (320, 240) on both, c − (c − origin) × new / old.
    void keysZoomAboutTheCentreOnBothAxes() {
        AcceptParams(Frame(), "300", "200", "0.6");
        QTest::keyClick(&Frame(), Qt::Key_Equal, Qt::ControlModifier);
        QTest::keyClick(&Frame(), Qt::Key_Equal, Qt::ControlModifier);
        QCOMPARE(Frame().View().Factor(), 3u);  // 900 × 600
        QCOMPARE(Frame().View().OriginX(), std::int64_t{320 - 300 * 3 / 2});
        QCOMPARE(Frame().View().OriginY(), std::int64_t{240 - 200 * 3 / 2});
        Drag(Frame(), QPoint(300, 300), QPoint(250, 270));
        QCOMPARE(Frame().View().OriginX(), std::int64_t{-180});
        QCOMPARE(Frame().View().OriginY(), std::int64_t{-90});
        QTest::keyClick(&Frame(), Qt::Key_Equal, Qt::ControlModifier);
        QCOMPARE(Frame().View().Factor(), 4u);
        QCOMPARE(Frame().View().OriginX(), std::int64_t{320 - 500 * 4 / 3});
        QCOMPARE(Frame().View().OriginY(), std::int64_t{240 - 330 * 4 / 3});
        QCOMPARE(ShownDifference(), QString());
        QTest::keyClick(&Frame(), Qt::Key_Minus, Qt::ControlModifier);
        QCOMPARE(Frame().View().Factor(), 3u);
        QCOMPARE(Frame().View().OriginX(), std::int64_t{320 - 666 * 3 / 4});
        QCOMPARE(Frame().View().OriginY(), std::int64_t{240 - 440 * 3 / 4});
        QCOMPARE(ShownDifference(), QString());
    }

    // F: the largest factor at which the whole lattice fits the window.
    void fitKey_data() {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QSize>("lattice");
        QTest::addColumn<uint>("factor");
        QTest::newRow("50 in 640 × 480") << QSize(640, 480) << QSize(50, 50) << 8u;
        QTest::newRow("300 in 640 × 480") << QSize(640, 480) << QSize(300, 300) << 1u;
        QTest::newRow("exactly 12") << QSize(720, 600) << QSize(60, 50) << 12u;
        QTest::newRow("one pixel short of 12") << QSize(719, 600) << QSize(60, 50) << 8u;
        QTest::newRow("larger than the window") << QSize(300, 200) << QSize(400, 50) << 1u;
        QTest::newRow("wide") << QSize(900, 300) << QSize(200, 50) << 4u;
    }
    void fitKey() {
        QFETCH(QSize, window);
        QFETCH(QSize, lattice);
        QFETCH(uint, factor);
        Frame().resize(window);
        AcceptParams(Frame(), QString::number(lattice.width()), QString::number(lattice.height()),
                     "0.6");
        QTest::keyClick(&Frame(), Qt::Key_Equal, Qt::ControlModifier);
        QTest::keyClick(&Frame(), Qt::Key_F);
        QCOMPARE(Frame().View().Factor(), std::uint32_t{factor});
        QCOMPARE(ShownDifference(), QString());
    }

    // A picture larger than the window: wheel turns zoom about the cell under the pointer, drags
    // and arrow keys move it, and it never leaves the window uncovered.
    void largerThanTheWindowAfterWheelAndDrags() {
        AcceptParams(Frame(), "300", "300", "0.62");
        RightClickAndChoose(Frame(), kDisplacement);
        RightClickAndChoose(Frame(), kPath);
        const QPoint pointer(333, 251);
        const ImageOrigin start = Frame().GetImageOrigin();
        const std::int64_t cellX = pointer.x() - start.x;
        const std::int64_t cellY = pointer.y() - start.y;
        TurnWheel(Frame(), pointer, 1, Qt::NoModifier);  // without Ctrl nothing zooms
        QCOMPARE(Frame().View().Factor(), 1u);
        TurnWheel(Frame(), pointer, 3, Qt::ControlModifier);
        QCOMPARE(Frame().View().Factor(), 4u);
        QCOMPARE((pointer.x() - Frame().View().OriginX()) / 4, cellX);
        QCOMPARE((pointer.y() - Frame().View().OriginY()) / 4, cellY);
        QCOMPARE(ShownDifference(), QString());

        const std::int64_t x0 = Frame().View().OriginX();
        const std::int64_t y0 = Frame().View().OriginY();
        Drag(Frame(), QPoint(100, 100), QPoint(60, 130));
        QCOMPARE(Frame().View().OriginX(), x0 - 40);
        QCOMPARE(Frame().View().OriginY(), y0 + 30);
        QCOMPARE(ShownDifference(), QString());

        TurnWheel(Frame(), QPoint(10, 470), 2, Qt::ControlModifier);
        QCOMPARE(Frame().View().Factor(), 8u);
        QCOMPARE(ShownDifference(), QString());
        TurnWheel(Frame(), QPoint(10, 470), -1, Qt::ControlModifier);
        QCOMPARE(Frame().View().Factor(), 6u);

        const std::int64_t x1 = Frame().View().OriginX();
        QTest::keyClick(&Frame(), Qt::Key_Right);
        QCOMPARE(Frame().View().OriginX(), std::min<std::int64_t>(x1 + 64, 0));
        // Dragged far past every edge, the picture still covers the window.
        for (int k = 0; k < 3; ++k) {
            Drag(Frame(), QPoint(600, 450), QPoint(5, 5));
        }
        QCOMPARE(Frame().View().OriginX(), std::int64_t{640 - 300 * 6});
        QCOMPARE(Frame().View().OriginY(), std::int64_t{480 - 300 * 6});
        QCOMPARE(ShownDifference(), QString());
        for (int k = 0; k < 30; ++k) {
            QTest::keyClick(&Frame(), Qt::Key_Down);
            QTest::keyClick(&Frame(), Qt::Key_Right);
        }
        QCOMPARE(Frame().View().OriginX(), 0);
        QCOMPARE(Frame().View().OriginY(), 0);
        QCOMPARE(ShownDifference(), QString());
    }

    // A resize keeps the cells in sight; a new sample of the same size keeps the whole view; a new
    // size keeps the factor while it fits.
    void resizeAndNewLatticesKeepTheView() {
        AcceptParams(Frame(), "200", "200", "0.6");
        TurnWheel(Frame(), QPoint(320, 240), 4, Qt::ControlModifier);  // 6
        Drag(Frame(), QPoint(300, 300), QPoint(250, 270));
        const ZoomView before = Frame().View();
        Frame().resize(700, 500);
        QTest::qWait(10);
        QCOMPARE(Frame().View().OriginX(), before.OriginX());
        QCOMPARE(Frame().View().Visible().firstY, before.Visible().firstY);
        QCOMPARE(ShownDifference(), QString());
        RightClickAndChoose(Frame(), QStringLiteral("Инициализировать решетку"));
        QCOMPARE(Frame().View().OriginX(), before.OriginX());
        QCOMPARE(Frame().View().Factor(), 6u);
        AcceptParams(Frame(), "50", "60", "0.6");  // 300 × 360 at 6 fits 700 × 500
        QCOMPARE(Frame().View().Factor(), 6u);
        QCOMPARE(ShownDifference(), QString());
        AcceptParams(Frame(), "100", "100", "0.6");  // 600 × 600 would not; 4 does
        QCOMPARE(Frame().View().Factor(), 4u);
        QCOMPARE(ShownDifference(), QString());
    }
};

QTEST_MAIN(LatticeViewTest)
#include "lattice_view_gui_test.moc"
