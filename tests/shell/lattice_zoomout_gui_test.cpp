// SPDX-License-Identifier: GPL-3.0-or-later
// The window zoomed out below one cell a pixel, driven by real keys and wheel turns: every pixel
// read back against the reduced picture's rule computed cell by cell, the saved picture and the
// copied command through the real feldorin-cli at 1/N.
#include <QClipboard>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <vector>

#include "picture/calm_colours.h"
#include "picture/compose_reduced.h"
#include "shell/lattice_frame.h"
#include "shell/rules/image_origin.h"
#include "tests/shell/gui_test_support.h"

using namespace feldorin;
using namespace feldorin::test;

namespace {

// What the window must show at 1/N from `origin`: the rule's pixel over each window pixel the
// reduced picture covers, black elsewhere. `reduced` is that picture, one word a pixel, rows of
// ReducedSide(X, N). Returns the first pixel that differs, or an empty string.
QString FirstDifference(const QImage& shot, const std::vector<std::uint32_t>& reduced,
                        std::uint32_t wide, std::uint32_t high, std::int64_t originX,
                        std::int64_t originY) {
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const std::int64_t dx = x - originX;
            const std::int64_t dy = y - originY;
            std::uint32_t want = 0;
            if (dx >= 0 && dy >= 0 && dx < wide && dy < high) {
                want = reduced[static_cast<std::size_t>(dy) * wide + static_cast<std::size_t>(dx)];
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

// The rule read literally, at 1/N, for the state as it is.
std::vector<std::uint32_t> RulePicture(const SimulationState& state, DisplayFlags flags,
                                       std::uint32_t n) {
    const std::uint32_t wide = ReducedSide(state.lattice->rows, n);
    std::vector<std::uint32_t> picture(std::size_t{wide} * ReducedSide(state.lattice->cols, n));
    ComposeReducedReference(state, flags, n, picture.data(), wide);
    return picture;
}

void TurnWheel(QWidget& widget, QPoint point, int notches) {
    QWheelEvent event(point, widget.mapToGlobal(point), QPoint(),
                      QPoint(0, notches * QWheelEvent::DefaultDeltasPerStep), Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&widget, &event);
}

}  // namespace

class LatticeZoomOutTest : public FrameTest {
    Q_OBJECT

  private:
    QTemporaryDir m_dir;

    // The window against the rule at the view's reduction, with the given colours in place of
    // the labels' own when not empty.
    QString ShownDifference(const std::vector<std::uint32_t>& calm = {}) {
        const ZoomView& view = Frame().View();
        const std::uint32_t n = view.Reduction();
        const Matrix& lattice = *m_state.lattice;
        std::vector<std::uint32_t> picture = RulePicture(m_state, Frame().Flags(), n);
        if (!calm.empty()) {
            ComposeReducedWith(m_state, Frame().Flags(), calm.data(), n, picture.data(),
                               ReducedSide(lattice.rows, n));
        }
        return FirstDifference(Grab(Frame()), picture, ReducedSide(lattice.rows, n),
                               ReducedSide(lattice.cols, n), view.OriginX(), view.OriginY());
    }

    QString Save() {
        const QString file = m_dir.filePath(QStringLiteral("saved.png"));
        QFile::remove(file);
        WhenModal<QFileDialog>([file](QFileDialog* dialog) {
            dialog->selectFile(file);
            QMetaObject::invokeMethod(dialog, "accept");
        });
        QTest::keyClick(&Frame(), Qt::Key_S, Qt::ControlModifier);
        return file;
    }

  private slots:
    void init() {
        QVERIFY(m_dir.isValid());
        QVERIFY(StartFrame([seed = 4242u]() mutable { return seed += 17; }));
        // Every lattice here is composed on the runner's thread, as a large one is.
        Frame().SetWorkThreadCells(1);
    }
    void cleanup() { EndFrame(); }

    // Ctrl+- steps below one cell a pixel as far as the whole lattice needs and no further;
    // each step's reduced picture is placed by the origin rule; Ctrl+0 and Ctrl+= come back.
    void ctrlMinusStepsOutUntilTheLatticeFits() {
        AcceptParams(Frame(), "1300", "1010", "0.6");
        RightClickAndChoose(Frame(), kDisplacement);
        RightClickAndChoose(Frame(), kPath);
        QVERIFY(Frame().Flags().path);
        QCOMPARE(Frame().View().Reduction(), 1u);
        const std::uint32_t out[] = {2, 3, 3};  // 1300 / 3 = 434 and 1010 / 3 = 337 fit 640 × 480
        for (const std::uint32_t n : out) {
            QTest::keyClick(&Frame(), Qt::Key_Minus, Qt::ControlModifier);
            QCOMPARE(Frame().View().Reduction(), n);
            QCOMPARE(Frame().View().Factor(), 1u);
            QCOMPARE(ShownDifference(), QString());
        }
        const ImageOrigin o = GetImageOrigin(640, 480, 434, 337);
        QCOMPARE(Frame().GetImageOrigin(), o);
        QTest::keyClick(&Frame(), Qt::Key_Equal, Qt::ControlModifier);
        QCOMPARE(Frame().View().Reduction(), 2u);
        QCOMPARE(ShownDifference(), QString());
        QTest::keyClick(&Frame(), Qt::Key_0, Qt::ControlModifier);
        QCOMPARE(Frame().View().Reduction(), 1u);
        QCOMPARE(Frame().View().Factor(), 1u);
        QVERIFY(Frame().Picture() != nullptr);
    }

    // F on a lattice larger than the window shows it whole; from a factor above one, the first F
    // stops at one cell a pixel.
    void fitShowsALargeLatticeWhole() {
        AcceptParams(Frame(), "4000", "3000", "0.59");
        QTest::keyClick(&Frame(), Qt::Key_F);
        QCOMPARE(Frame().View().Reduction(), 8u);  // 500 × 375; 1/6 would be 667 wide
        QCOMPARE(Frame().GetImageOrigin(), GetImageOrigin(640, 480, 500, 375));
        QCOMPARE(ShownDifference(), QString());
        QTest::keyClick(&Frame(), Qt::Key_Equal, Qt::ControlModifier);
        QTest::keyClick(&Frame(), Qt::Key_0, Qt::ControlModifier);
        QTest::keyClick(&Frame(), Qt::Key_Equal, Qt::ControlModifier);
        QCOMPARE(Frame().View().Factor(), 2u);
        QTest::keyClick(&Frame(), Qt::Key_F);
        QCOMPARE(Frame().View().GetZoom(), (Zoom{1, 1}));
        QTest::keyClick(&Frame(), Qt::Key_F);
        QCOMPARE(Frame().View().Reduction(), 8u);
    }

    // The wheel zooms out about the pixel under the pointer; a new path, the largest cluster
    // alone and the calm colouring each show at once in the reduced picture.
    void wheelAndNewPicturesWhileZoomedOut() {
        AcceptParams(Frame(), "3000", "2500", "0.6");
        // Into the middle, so that the reduced picture need not be held at an edge.
        for (int k = 0; k < 20; ++k) {
            QTest::keyClick(&Frame(), Qt::Key_Left);
            QTest::keyClick(&Frame(), Qt::Key_Up);
        }
        const QPoint pointer(400, 300);
        const ImageOrigin start = Frame().GetImageOrigin();
        QCOMPARE(start, (ImageOrigin{-1280, -960}));
        const std::int64_t cellX = pointer.x() - start.x;
        const std::int64_t cellY = pointer.y() - start.y;
        TurnWheel(Frame(), pointer, -2);
        QCOMPARE(Frame().View().Reduction(), 3u);
        const std::int64_t pixelX = pointer.x() - Frame().View().OriginX();
        const std::int64_t pixelY = pointer.y() - Frame().View().OriginY();
        QVERIFY(pixelX * 3 <= cellX && cellX < pixelX * 3 + 3);
        QVERIFY(pixelY * 3 <= cellY && cellY < pixelY * 3 + 3);
        QCOMPARE(ShownDifference(), QString());

        RightClickAndChoose(Frame(), kPath);
        QVERIFY(Frame().Flags().path);
        QCOMPARE(ShownDifference(), QString());
        RightClickAndChoose(Frame(), kMaxCluster);
        QVERIFY(Frame().Flags().maxCluster);
        QCOMPARE(ShownDifference(), QString());
        RightClickAndChoose(Frame(), kMaxCluster);
        Frame().SetCalmColours(true);
        QCOMPARE(ShownDifference(CalmColours(m_state)), QString());
        RightClickAndChoose(Frame(), kInit);
        QCOMPARE(Frame().View().Reduction(), 3u);
        QCOMPARE(ShownDifference(CalmColours(m_state)), QString());
    }

    // Ctrl+S saves the reduced picture as the window shows it, its Scale field 1/N; the copied
    // command draws the same pixels through the real feldorin-cli.
    void savedPictureAndCopiedCommandAtOneOverN() {
        AcceptParams(Frame(), "1801", "1503", "0.65");
        RightClickAndChoose(Frame(), kDisplacement);
        RightClickAndChoose(Frame(), kPath);
        for (int k = 0; k < 4; ++k) {
            QTest::keyClick(&Frame(), Qt::Key_Minus, Qt::ControlModifier);
        }
        QCOMPARE(Frame().View().Reduction(), 4u);  // 451 × 376 fits; 1/3 would be 601 × 501
        const QImage saved(Save());
        QCOMPARE(saved.size(), QSize(451, 376));
        QCOMPARE(saved.text(QStringLiteral("Scale")), QStringLiteral("1/4"));
        const std::vector<std::uint32_t> rule = RulePicture(m_state, Frame().Flags(), 4);
        QCOMPARE(FirstDifference(saved, rule, 451, 376, 0, 0), QString());
        QTest::keyClick(&Frame(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(FirstDifference(QGuiApplication::clipboard()->image(), rule, 451, 376, 0, 0),
                 QString());

        QTest::keyClick(&Frame(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        const QString command = QGuiApplication::clipboard()->text();
        QCOMPARE(command, QStringLiteral("feldorin-cli render --size 1801x1503 --p 0.65 --seed %1 "
                                         "--ops disp,path --scale 1/4 -o picture.png")
                              .arg(Frame().Seed()));
        QString failure;
        const QImage drawn =
            RenderCopiedCommand(QStringLiteral(FELDORIN_CLI), command,
                                m_dir.filePath(QStringLiteral("picture.png")), failure);
        QVERIFY2(!drawn.isNull(), qPrintable(failure));
        QCOMPARE(drawn.size(), saved.size());
        QCOMPARE(FirstDifference(drawn, rule, 451, 376, 0, 0), QString());
    }
};

QTEST_MAIN(LatticeZoomOutTest)
#include "lattice_zoomout_gui_test.moc"
