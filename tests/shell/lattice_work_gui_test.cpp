// SPDX-License-Identifier: GPL-3.0-or-later
// Long operations on a thread of their own: the window keeps painting, takes no command, cancels a
// path or displacement on Esc with nothing changed, and closes once the operation has returned.
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "shell/lattice_frame.h"
#include "tests/shell/gui_test_support.h"

using namespace feldorin;
using namespace feldorin::test;

namespace {

// Large enough that its path and displacement take far longer than a few polls of the event loop.
const QString kSide = QStringLiteral("3000");
const QString kP = QStringLiteral("0.61");

// Runs `act` from the event loop as soon as the frame is busy.
void WhenBusy(CLatticeFrame& frame, std::function<void()> act) {
    auto* timer = new QTimer(&frame);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, &frame, act] {
        if (frame.Busy()) {
            timer->stop();
            timer->deleteLater();
            act();
        }
    });
    timer->start(1);
}

struct Snapshot {
    std::uint32_t random = 0;
    std::vector<Cell> path;
    std::vector<std::int32_t> displacement;
    DisplayFlags flags;
    qint64 picture = 0;

    Snapshot(const SimulationState& s, const CLatticeFrame& frame)
        : random(s.random.state), flags(frame.Flags()), picture(frame.Picture()->cacheKey()) {
        if (s.path) {
            path.assign(s.path->begin(), s.path->end());
        }
        if (s.displacement) {
            displacement.assign(s.displacement->begin(), s.displacement->end());
        }
    }
    bool operator==(const Snapshot& o) const {
        return random == o.random && path == o.path && displacement == o.displacement &&
               flags.maxCluster == o.flags.maxCluster && flags.path == o.flags.path &&
               flags.displacement == o.flags.displacement && picture == o.picture;
    }
};

}  // namespace

class LatticeWorkTest : public FrameTest {
    Q_OBJECT

  private:
  private slots:
    void init() {
        QVERIFY(StartFrame([seed = 31u]() mutable { return seed++; }));
        Frame().SetWorkThreadCells(1'000'000);
    }
    void cleanup() { EndFrame(); }

    // Esc during a path or a displacement: the state, the flags and the picture as they were.
    void escapeLeavesEverythingAsItWas_data() {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QString>("choice");
        QTest::newRow("path") << QStringList{} << kPath;
        QTest::newRow("new path") << QStringList{kPath} << kNewPath;
        QTest::newRow("displacement") << QStringList{kPath} << kDisplacement;
        QTest::newRow("displacement again")
            << QStringList{kDisplacement, kDisplacement} << kDisplacement;
    }
    void escapeLeavesEverythingAsItWas() {
        QFETCH(QStringList, before);
        QFETCH(QString, choice);
        AcceptParams(Frame(), kSide, kSide, kP);
        for (const QString& item : before) {
            RightClickAndChoose(Frame(), item);
        }
        QVERIFY(!Frame().Busy());
        const Snapshot was(m_state, Frame());
        auto pressed = std::make_shared<bool>(false);
        WhenBusy(Frame(), [this, pressed] {
            QTest::keyClick(&Frame(), Qt::Key_Escape);
            *pressed = true;
        });
        RightClickAndChoose(Frame(), choice);
        QVERIFY(*pressed);
        QVERIFY(!Frame().Busy());
        QVERIFY(Snapshot(m_state, Frame()) == was);
        // The same command run to its end afterwards works as always.
        RightClickAndChoose(Frame(), choice);
        QVERIFY(!(Snapshot(m_state, Frame()) == was));
    }

    // While a path runs, the window paints its last picture with the bar along its top, and takes
    // neither the menu nor a key of the view.
    void aLongCommandKeepsTheWindowPainting() {
        AcceptParams(Frame(), kSide, kSide, kP);
        Frame().SetBusyBarDelay(0);
        const QImage still = Grab(Frame());
        auto during = std::make_shared<QImage>();
        auto menu = std::make_shared<bool>(false);
        auto factor = std::make_shared<std::uint32_t>(0);
        auto cursor = std::make_shared<Qt::CursorShape>(Qt::ArrowCursor);
        WhenBusy(Frame(), [=, this] {
            *during = Grab(Frame());
            *cursor = Frame().cursor().shape();
            QTest::keyClick(&Frame(), Qt::Key_Equal, Qt::ControlModifier);
            *factor = Frame().View().Factor();
            QTest::mouseClick(&Frame(), Qt::RightButton, {}, QPoint(30, 30));
            *menu = QApplication::activePopupWidget() != nullptr;
        });
        RightClickAndChoose(Frame(), kPath);
        QVERIFY(!during->isNull());
        QCOMPARE(*cursor, Qt::BusyCursor);
        QCOMPARE(*factor, 1u);
        QVERIFY(!*menu);
        QVERIFY(Frame().Flags().path);
        QCOMPARE(Frame().cursor().shape(), Qt::ArrowCursor);
        // The bar lies over the picture's top rows; below them the picture is as it was.
        QVERIFY(Word(*during, 0, 0) != Word(still, 0, 0) ||
                Word(*during, 5, 1) != Word(still, 5, 1));
        for (int y = 6; y < during->height(); y += 7) {
            for (int x = 0; x < during->width(); x += 5) {
                QCOMPARE(Word(*during, x, y), Word(still, x, y));
            }
        }
    }

    // The bar over a black picture (every cell empty) and a white one (all but a few cells in one
    // cluster, in calm colours): every column of it stands out from the picture beneath while the
    // lattice is made anew, and none is left once the work is done.
    void theBarStandsOutOnBlackAndWhite_data() {
        QTest::addColumn<QString>("p");
        QTest::addColumn<bool>("calm");
        QTest::addColumn<QRgb>("picture");
        QTest::newRow("black") << QStringLiteral("0") << false << qRgb(0, 0, 0);
        QTest::newRow("white") << QStringLiteral("1") << true << qRgb(255, 255, 255);
    }
    void theBarStandsOutOnBlackAndWhite() {
        QFETCH(QString, p);
        QFETCH(bool, calm);
        QFETCH(QRgb, picture);
        Frame().SetCalmColours(calm);
        AcceptParams(Frame(), kSide, kSide, p);
        Frame().SetBusyBarDelay(0);
        const QImage still = Grab(Frame());
        QCOMPARE(QColor(still.pixel(0, 0)), QColor(picture));
        auto during = std::make_shared<QImage>();
        WhenBusy(Frame(), [=, this] { *during = Grab(Frame()); });
        RightClickAndChoose(Frame(), kInit);
        QVERIFY(!during->isNull());
        const auto standsOut = [&](int x) {
            for (int y = 0; y < 3; ++y) {
                const QRgb a = during->pixel(x, y);
                const QRgb b = still.pixel(x, y);
                if (std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b))}) >= 128) {
                    return true;
                }
            }
            return false;
        };
        for (int x = 0; x < during->width(); ++x) {
            QVERIFY2(standsOut(x), qPrintable(QStringLiteral("column %1").arg(x)));
        }
        // Idle, the top rows show the new picture's cells.
        QVERIFY(!Frame().Busy());
        const QImage after = Grab(Frame());
        const QImage& cells = *Frame().Picture();
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < after.width(); ++x) {
                QCOMPARE(after.pixel(x, y), cells.pixel(x, y));
            }
        }
    }

    // Closing during a path cancels it and closes the window once it has returned.
    void closingDuringAPathClosesPromptly() {
        AcceptParams(Frame(), kSide, kSide, kP);
        const Snapshot was(m_state, Frame());
        WhenBusy(Frame(), [this] { Frame().close(); });
        RightClickAndChoose(Frame(), kPath);
        QTRY_VERIFY_WITH_TIMEOUT(!Frame().isVisible(), 2000);
        QVERIFY(Snapshot(m_state, Frame()) == was);
    }
};

QTEST_MAIN(LatticeWorkTest)
#include "lattice_work_gui_test.moc"
