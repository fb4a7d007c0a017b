// SPDX-License-Identifier: GPL-3.0-or-later
// The panel on the screen: wholly on the main window's screen and never taller than it, beside the
// window where there is room, everything in it reachable by scrolling, back on a screen it is moved
// to; and its replay view's cells whole device pixels, read back. Run on screens of several sizes
// and densities (the offscreen platform's configuration files in screens/).
#include <QComboBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWindow>

#include "shell/lattice_frame.h"
#include "shell/lattice_panel.h"
#include "shell/rules/panel_geometry.h"
#include "tests/shell/gui_test_support.h"

using namespace feldorin;
using namespace feldorin::test;

namespace {

// Words a rectangle for a failure message as size, then top left corner: QRect(10, 20, 300, 400)
// reads "300×400 at (10, 20)".
QString Describe(const QRect& r) {
    return QStringLiteral("%1×%2 at (%3, %4)").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
}

}  // namespace

// Qt Test calls init() and cleanup() around every data row, so each row gets a newly started frame
// and no lattice or panel carries over from the row before.
class LatticePanelScreenTest : public FrameTest {
    Q_OBJECT

  private:
    CLatticePanel& Panel() { return *Frame().Panel(); }
    // Looks the widget up by object name and type among all the panel's descendants. A missing one
    // ends the run through qFatal, so callers can use the reference unchecked.
    template <class T>
    T& Find(const char* name) {
        T* widget = Panel().findChild<T*>(QString::fromLatin1(name));
        if (widget == nullptr) {
            qFatal("the panel has no %s named %s", T::staticMetaObject.className(), name);
        }
        return *widget;
    }
    // F2 toggles the panel, so this is for a panel that is still hidden. Waiting for exposure
    // gives it a native window and a real geometry before anything is measured.
    void OpenPanel() {
        QTest::keyClick(&Frame(), Qt::Key_F2);
        QVERIFY(QTest::qWaitForWindowExposed(&Panel()));
    }
    // A lattice with its path and displacement: every row of figures.
    void EveryFigure() {
        AcceptParams(Frame(), "60", "60", "0.75");
        RightClickAndChoose(Frame(), kPath);
        RightClickAndChoose(Frame(), kDisplacement);
        QVERIFY(m_state.displacement != nullptr);
    }
    // Wholly within `area`, and everything in it reachable by scrolling.
    void CheckOnScreen(const QRect& area) {
        // The frame geometry takes in the title bar and borders, so these have to fit on the
        // screen too, not just the contents.
        const QRect panel = Panel().frameGeometry();
        QVERIFY2(area.contains(panel),
                 qPrintable(Describe(panel) + QStringLiteral(" is not within ") + Describe(area)));
        auto& scroll = Find<QScrollArea>("scroll");
        auto& curve = Find<QPushButton>("curve");
        // Scrolls as far as the button needs; its rectangle is then mapped from its own
        // coordinates to the panel's, to be compared with the panel's own rectangle.
        scroll.ensureWidgetVisible(&curve);
        const QRect shown(curve.mapTo(&Panel(), QPoint(0, 0)), curve.size());
        QVERIFY2(Panel().rect().contains(shown), qPrintable(Describe(shown)));
        // A panel the screen has room for does not scroll.
        if (scroll.widget()->sizeHint().height() < area.height() - 100) {
            // A maximum of 0 means there is nothing to scroll. The check retries because the
            // layout may settle only after further events. With 800 pixels available, contents of
            // 699 are held to this and contents of 700 are not.
            QTRY_COMPARE(scroll.verticalScrollBar()->maximum(), 0);
        }
    }

  private slots:
    void init() {
        // The clock steps by 1000 from a fixed start, the first call giving 1766189800, so the
        // times it hands out are the same in every row and every run.
        QVERIFY(StartFrame([seed = 1766188800u]() mutable { return seed += 1000; }));
    }
    void cleanup() { EndFrame(); }

    void opensWhollyOnTheScreenBesideTheWindow_data() {
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("rowsFirst");
        // Four places times two orders of opening make eight rows.
        for (const char* where : {"topLeft", "centre", "right", "bottomRight"}) {
            QTest::addRow("%s, opened on every figure", where) << where << true;
            QTest::addRow("%s, growing as figures come", where) << where << false;
        }
    }
    void opensWhollyOnTheScreenBesideTheWindow() {
        QFETCH(QString, where);
        QFETCH(bool, rowsFirst);
        const QRect area = Frame().screen()->availableGeometry();
        const QSize size = Frame().frameGeometry().size();
        // QRect::right() is left + width - 1, so subtracting the full width leaves one pixel
        // spare: in an area spanning 0 to 1279, a window 640 wide starts at 639 and ends at 1278.
        const QPoint at = where == QStringLiteral("topLeft") ? area.topLeft()
                          : where == QStringLiteral("centre")
                              ? area.center() - QPoint(size.width() / 2, size.height() / 2)
                          : where == QStringLiteral("right")
                              ? QPoint(area.right() - size.width(), area.top() + area.height() / 4)
                              : area.bottomRight() - QPoint(size.width(), size.height());
        Frame().move(at);
        QTRY_COMPARE(Frame().frameGeometry().topLeft(), at);
        // Opened last, the panel is placed with all its rows known; opened first, it gains rows
        // while on screen and must still fit afterwards.
        if (rowsFirst) {
            EveryFigure();
            OpenPanel();
        } else {
            OpenPanel();
            EveryFigure();
        }
        CheckOnScreen(area);
        // Beside the window, not over it, wherever the screen has room on a side.
        const QRect window = Frame().frameGeometry();
        const int width = Panel().frameGeometry().width();
        // Room on either side is enough to forbid overlap. With room on neither, the panel may
        // cover the window and only the check against the screen applies.
        if (window.right() + kPanelGap + width <= area.right() ||
            window.left() - kPanelGap - width >= area.left()) {
            QVERIFY2(!Panel().frameGeometry().intersects(window),
                     qPrintable(Describe(Panel().frameGeometry())));
        }
    }

    void comesBackOntoTheScreenItIsMovedTo() {
        const QList<QScreen*> screens = QGuiApplication::screens();
        if (screens.size() < 2) {
            QSKIP("one screen only");
        }
        EveryFigure();
        OpenPanel();
        QScreen* other = screens[0] == Frame().screen() ? screens[1] : screens[0];
        // windowHandle() is null until the widget has a native window, so the panel must have been
        // opened before this.
        Panel().windowHandle()->setScreen(other);
        QTRY_VERIFY(Panel().screen() == other);
        CheckOnScreen(other->availableGeometry());
    }

    // The kind is the index chosen in the replayKind box. The sizes are all oblong, both wide and
    // tall, and some are odd, so cells that merely happen to divide the view evenly do not pass
    // for the rule.
    void previewCellsAreWholeDevicePixels_data() {
        QTest::addColumn<int>("sizeX");
        QTest::addColumn<int>("sizeY");
        QTest::addColumn<int>("kind");
        QTest::newRow("60 × 50, invasion") << 60 << 50 << 0;
        QTest::newRow("80 × 60, invasion") << 80 << 60 << 0;
        QTest::newRow("80 × 60, path's wave") << 80 << 60 << 1;
        QTest::newRow("57 × 53, path's wave") << 57 << 53 << 1;
        QTest::newRow("50 × 97, invasion") << 50 << 97 << 0;
    }
    void previewCellsAreWholeDevicePixels() {
        QFETCH(int, sizeX);
        QFETCH(int, sizeY);
        QFETCH(int, kind);
        AcceptParams(Frame(), QString::number(sizeX), QString::number(sizeY),
                     QStringLiteral("0.7"));
        // Both are made whatever the kind, so that either replay has its data.
        RightClickAndChoose(Frame(), kDisplacement);
        RightClickAndChoose(Frame(), kPath);
        QVERIFY(m_state.displacement != nullptr && m_state.path != nullptr);
        OpenPanel();
        Find<QComboBox>("replayKind").setCurrentIndex(kind);
        // Steps past the first frame, so the picture compared is one the replay has advanced to.
        for (int i = 0; i < 5; ++i) {
            QTest::mouseClick(&Find<QPushButton>("step"), Qt::LeftButton);
        }
        QWidget& view = Find<QWidget>("replayView");
        const QImage shown = Grab(view);
        const QImage& frame = Panel().FrameImage();
        const QRect at = Panel().PreviewRect();
        const int cellsX = frame.width();
        // Integer division drops any remainder, and the width comparison below then fails: 403
        // pixels over 80 cells give 5, but 80 × 5 is 400.
        const int cellsY = frame.height();
        // Every cell the same square of whole device pixels, as large as the view allows.
        const int cell = at.width() / cellsX;
        QVERIFY(cell >= 1);
        QCOMPARE(at.width(), cellsX * cell);
        QCOMPARE(at.height(), cellsY * cell);
        // The view's width is in logical pixels, while the grabbed image and the preview rectangle
        // are in device pixels: 300 at a ratio of 1.5 makes 450.
        const int side = qRound(view.width() * view.devicePixelRatioF());
        QCOMPARE(shown.width(), side);
        QVERIFY(at.left() >= 0 && at.top() >= 0 && at.right() < side && at.bottom() < side);
        // One pixel more per cell must overflow the longer side: with 80 cells in 450 pixels, 5
        // passes since 6 × 80 = 480, while 4 would fail since 5 × 80 = 400 still fits.
        QVERIFY((cell + 1) * std::max(cellsX, cellsY) > side);
        // Compares each device pixel of a cell with that cell's one pixel in the frame image, so
        // blending at cell edges or a shift by one pixel shows up. With cells of 5 and the preview
        // at x = 10, column 3 covers 25 to 29.
        for (int y = 0; y < cellsY; ++y) {
            for (int x = 0; x < cellsX; ++x) {
                const std::uint32_t want = Word(frame, x, y);
                for (int j = 0; j < cell; ++j) {
                    for (int i = 0; i < cell; ++i) {
                        const int px = at.x() + x * cell + i;
                        const int py = at.y() + y * cell + j;
                        if (Word(shown, px, py) != want) {
                            QFAIL(qPrintable(QStringLiteral("cell (%1, %2) at (%3, %4)")
                                                 .arg(x)
                                                 .arg(y)
                                                 .arg(px)
                                                 .arg(py)));
                        }
                    }
                }
            }
        }
    }
};

// The test class is declared in this source file, so its generated meta-object code has to be
// included here, after the class.
QTEST_MAIN(LatticePanelScreenTest)
#include "lattice_panel_screen_gui_test.moc"
