// SPDX-License-Identifier: GPL-3.0-or-later
// What the panel works out after a command, on a lattice the window works on in a thread of its
// own: it runs as the window's work, so the window keeps painting and its timers firing, Esc stops
// it, and the state and the panel agree afterwards.
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "shell/lattice_frame.h"
#include "shell/lattice_panel.h"
#include "tests/shell/gui_test_support.h"

using namespace feldorin;
using namespace feldorin::test;

namespace {

// The window, its panel's work held back on the working thread until the test has seen the
// window paint and its timer fire meanwhile, and has pressed Esc.
class HeldFrame : public CLatticeFrame {
  public:
    using CLatticeFrame::CLatticeFrame;

    // Panel work begun so far, and whether one is running now.
    int panelWorks = 0;
    bool inPanelWork = false;
    // Released by the test; held only when `hold` is set.
    bool hold = false;
    std::atomic<bool> released{false};

    void RunPanelWork(const std::function<void()>& work) override {
        ++panelWorks;
        inPanelWork = true;
        released = !hold;
        try {
            CLatticeFrame::RunPanelWork([this, &work] {
                // At most a few seconds, so that a broken test cannot hang.
                for (int i = 0; i < 5000 && !released; ++i) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                work();
            });
        } catch (...) {
            inPanelWork = false;
            throw;
        }
        inPanelWork = false;
    }
};

// While the frame's panel work runs: the paints and the ticks of a 5 ms timer the test sees; once
// it has seen both, Esc is pressed and the work let go.
class Watcher : public QObject {
  public:
    explicit Watcher(HeldFrame& frame) : m_frame(frame) {
        frame.installEventFilter(this);
        m_timer.setInterval(5);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (!m_frame.inPanelWork || !m_frame.Busy()) {
                return;
            }
            ++ticks;
            if (ticks >= 3 && paints >= 1 && !escPressed) {
                escPressed = true;
                QTest::keyClick(&m_frame, Qt::Key_Escape);
                m_frame.released = true;
            }
        });
        m_timer.start();
    }

    int paints = 0;
    int ticks = 0;
    bool escPressed = false;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &m_frame && event->type() == QEvent::Paint && m_frame.inPanelWork) {
            ++paints;
        }
        return false;
    }

  private:
    HeldFrame& m_frame;
    QTimer m_timer;
};

}  // namespace

class LatticePanelWorkTest : public QObject {
    Q_OBJECT

  private:
    SimulationState m_state;
    std::unique_ptr<HeldFrame> m_frame;

    HeldFrame& Frame() { return *m_frame; }
    CLatticePanel& Panel() { return *Frame().Panel(); }
    template <class T>
    T& Find(const char* name) {
        T* widget = Panel().findChild<T*>(QString::fromLatin1(name));
        if (widget == nullptr) {
            qFatal("the panel has no %s named %s", T::staticMetaObject.className(), name);
        }
        return *widget;
    }
    QString Figures() { return Find<QLabel>("figures").text(); }

  private slots:
    void init() {
        m_state = SimulationState{};
        m_state.clock = [seed = 1766188800u]() mutable { return seed += 1000; };
        m_frame = std::make_unique<HeldFrame>(m_state);
        m_frame->resize(640, 480);
        m_frame->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_frame.get()));
        // Every lattice here is "large": worked on in a thread of its own, with the bar at once.
        m_frame->SetWorkThreadCells(1);
        m_frame->SetBusyBarDelay(0);
        AcceptParams(Frame(), "120", "100", "0.62");
        RightClickAndChoose(Frame(), kPath);
        QVERIFY(m_state.path != nullptr);
        QTest::keyClick(&Frame(), Qt::Key_F2);
        QVERIFY(QTest::qWaitForWindowExposed(&Panel()));
    }
    void cleanup() {
        CancelPending();
        m_frame.reset();
    }

    void figuresAfterACommandAreTheWindowsWorkAndEscStopsThem() {
        QVERIFY(Figures().contains(QStringLiteral("Длина пути")));
        const int works = Frame().panelWorks;
        Frame().hold = true;
        Watcher watcher(Frame());
        RightClickAndChoose(Frame(), kDisplacement);
        // The displacement ran, then the panel's figures as work of the window's, held until
        // the window had painted and the timer fired, and stopped by Esc.
        QCOMPARE(Frame().panelWorks, works + 1);
        QVERIFY(watcher.paints >= 1);
        QVERIFY(watcher.ticks >= 3);
        QVERIFY(watcher.escPressed);
        QVERIFY(!Frame().Busy());

        // Esc stopped the panel's figures, not the displacement, which had ended.
        QVERIFY(m_state.displacement != nullptr);
        QVERIFY(Frame().Flags().displacement);
        QVERIFY(Frame().DisplacementInlet().has_value());
        QCOMPARE(Figures(), QStringLiteral("Подсчёт прерван."));
        // The replay is still to be had, and nothing of it was made.
        QVERIFY(Find<QPushButton>("play").isEnabled());
        QVERIFY(Panel().FrameImage().isNull());

        // Shown again, the panel works them out afresh, the same as worked out directly.
        Frame().hold = false;
        QTest::keyClick(&Frame(), Qt::Key_F2);
        QTest::keyClick(&Frame(), Qt::Key_F2);
        QCOMPARE(Frame().panelWorks, works + 2);
        const auto displaced =
            std::count(m_state.displacement->begin(), m_state.displacement->end(), 2);
        QVERIFY(Figures().contains(QStringLiteral("Вытеснено клеток")));
        QVERIFY(Figures().contains(QStringLiteral("<b>%1</b>").arg(displaced)));
        QVERIFY(
            Panel().FiguresText().contains(QStringLiteral("Вытеснено клеток: %1").arg(displaced)));
        // Nothing changed that needs them again: a new colouring shows the picture anew, no work.
        Find<QComboBox>("colouring").setCurrentIndex(1);
        QCOMPARE(Frame().panelWorks, works + 2);
    }

    void replayIsMadeOnlyWhenAskedForAndEscStopsIt() {
        RightClickAndChoose(Frame(), kDisplacement);
        const int works = Frame().panelWorks;
        // The figures after the command were the only work: no replay yet.
        QVERIFY(Panel().FrameImage().isNull());
        QVERIFY(Find<QPushButton>("play").isEnabled());

        Frame().hold = true;
        {
            Watcher watcher(Frame());
            QTest::mouseClick(&Find<QPushButton>("play"), Qt::LeftButton);
            QCOMPARE(Frame().panelWorks, works + 1);
            QVERIFY(watcher.paints >= 1 && watcher.ticks >= 3 && watcher.escPressed);
        }
        QVERIFY(!Frame().Busy());
        QVERIFY(!Panel().Playing());
        QVERIFY(Panel().FrameImage().isNull());

        // Asked again and let run, it is made and played from its first frame.
        Frame().hold = false;
        QTest::mouseClick(&Find<QPushButton>("play"), Qt::LeftButton);
        QCOMPARE(Frame().panelWorks, works + 2);
        QVERIFY(Panel().Playing());
        QVERIFY(!Panel().FrameImage().isNull());
        QTRY_VERIFY_WITH_TIMEOUT(!Panel().Playing(), 20000);
        QCOMPARE(Panel().Frame(), Panel().Frames() - 1);
        // Made once: stepping back to the start asks for no more work.
        QTest::mouseClick(&Find<QPushButton>("rewind"), Qt::LeftButton);
        QCOMPARE(Frame().panelWorks, works + 2);
        QCOMPARE(Panel().Frame(), std::size_t{0});
    }
};

QTEST_MAIN(LatticePanelWorkTest)
#include "lattice_panel_work_gui_test.moc"
