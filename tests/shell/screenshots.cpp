// SPDX-License-Identifier: GPL-3.0-or-later
// Takes docs/window.md's pictures of the panel and of the curve plot under a real X server
// (xvfb-run), into the folder named by FELDORIN_SHOTS_DIR. Not a test: run by hand when the panel
// changes.
#include <QDir>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

#include "shell/curve_plot_dlg.h"
#include "shell/lattice_frame.h"
#include "shell/lattice_panel.h"
#include "tests/shell/gui_test_support.h"

using namespace feldorin;
using namespace feldorin::test;

// Drives the real widgets with simulated clicks and keys and saves what they draw as PNG files. Qt
// Test calls the private slots in the order they are declared, and they share m_frame: the first
// opens the window and its panel, the second opens the curve plot from that panel. The second
// therefore needs the first to have run.
class Screenshots : public QObject {
    Q_OBJECT

  private:
    SimulationState m_state;
    std::unique_ptr<CLatticeFrame> m_frame;

    // With the variable unset the path is relative, so the picture lands in the working directory.
    static QString Out(const char* name) {
        return QDir(qEnvironmentVariable("FELDORIN_SHOTS_DIR")).filePath(QString::fromLatin1(name));
    }

  private slots:
    void panelBesideTheWindow() {
        m_frame = ShowFrame(m_state);
        QVERIFY(m_frame);
        AcceptParams(*m_frame, QStringLiteral("300"), QStringLiteral("200"), QStringLiteral("0.6"));
        RightClickAndChoose(*m_frame, QStringLiteral("Путь"));
        RightClickAndChoose(*m_frame, QStringLiteral("Вытеснение"));
        // The flag may change only after further events, so this keeps the event loop running
        // until it is set or the try times out.
        QTRY_VERIFY(m_frame->Flags().displacement);
        QTest::keyClick(m_frame.get(), Qt::Key_F2);
        CLatticePanel* panel = m_frame->Panel();
        QVERIFY(panel != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        // Half way through the invasion, so that the replay view shows something of it.
        panel->findChild<QSlider*>(QStringLiteral("speed"))->setValue(60);
        // Rounded down: 9 frames give 4, and the loop clicks until Frame() is at least 4.
        const std::size_t half = panel->Frames() / 2;
        while (panel->Frame() < half) {
            QTest::mouseClick(panel->findChild<QPushButton*>(QStringLiteral("step")),
                              Qt::LeftButton);
        }
        QTest::qWait(200);
        const QPixmap window = m_frame->grab();
        const QPixmap tool = panel->grab();
        constexpr int kGap = 12;
        QPixmap both(window.width() + kGap + tool.width(),
                     std::max(window.height(), tool.height()));
        // A new pixmap's pixels are undefined; the gap and the space below the shorter picture
        // would otherwise show garbage.
        both.fill(QColor(0x30, 0x30, 0x30));
        QPainter painter(&both);
        painter.drawPixmap(0, 0, window);
        painter.drawPixmap(window.width() + kGap, 0, tool);
        painter.end();
        QVERIFY(both.save(Out("panel.png")));
    }

    void curvePlotAtFourSizes() {
        CLatticePanel* panel = m_frame->Panel();
        panel->OpenCurvePlot();
        CCurvePlotDlg* dlg = panel->CurvePlot();
        dlg->SetToolPath(QStringLiteral(FELDORIN_CLI));
        QVERIFY(QTest::qWaitForWindowExposed(dlg));
        dlg->resize(1000, 700);
        QSignalSpy ended(dlg, &CCurvePlotDlg::RunEnded);
        QVERIFY(dlg->Start());
        // Five minutes at most. Only a signal that arrives during the wait counts, so RunEnded
        // must come from the event loop after Start has returned.
        QVERIFY(ended.wait(300000));
        QVERIFY(dlg->Failure().isEmpty());
        QTest::qWait(300);
        QVERIFY(dlg->grab().save(Out("curve_plot.png")));
    }

    // Runs after the last slot even when one has failed, while the application still exists.
    void cleanupTestCase() { m_frame.reset(); }
};

QTEST_MAIN(Screenshots)
#include "screenshots.moc"
