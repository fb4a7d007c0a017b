// SPDX-License-Identifier: GPL-3.0-or-later
// The classroom panel driven through its own widgets: F2, the P slider and field against the
// parameters dialog, the calm colouring's pixels, the figures after each command and the replays'
// frames against the window's picture.
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <vector>

#include "picture/calm_colours.h"
#include "picture/compose_image.h"
#include "picture/replay_frame.h"
#include "shell/lattice_frame.h"
#include "shell/lattice_panel.h"
#include "tests/shell/gui_test_support.h"

using namespace feldorin;
using namespace feldorin::test;

namespace {

// Row by row from the top, so the pixel x, y lands at y * width + x. ComposeImage() fills its
// buffers in the same order below, which lets the two be compared index by index.
std::vector<std::uint32_t> Words(const QImage& image) {
    std::vector<std::uint32_t> words;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            words.push_back(Word(image, x, y));
        }
    }
    return words;
}

}  // namespace

// Commands reach the window as menu choices, dialog input and keys, and reach the panel through
// its named widgets; results are read from m_state and from the images of both.
class LatticePanelTest : public FrameTest {
    Q_OBJECT

  private:
    // Opens the panel with F2 if it was not made yet or is hidden. Find() and Click() go through
    // here, so the first use of either in a test also opens the panel. F2 toggles, hence the check
    // of visibility: pressing it blindly would close an open panel.
    CLatticePanel& Panel() {
        if (Frame().Panel() == nullptr || !Frame().Panel()->isVisible()) {
            QTest::keyClick(&Frame(), Qt::Key_F2);
        }
        return *Frame().Panel();
    }
    // Looks a widget up by type and object name; the names are therefore part of what the panel
    // must keep.
    template <class T>
    T& Find(const char* name) {
        T* widget = Panel().findChild<T*>(QString::fromLatin1(name));
        if (widget == nullptr) {
            // A renamed widget ends the run here with its name, not with a null dereference.
            qFatal("the panel has no %s named %s", T::staticMetaObject.className(), name);
        }
        return *widget;
    }
    void Click(const char* name) { QTest::mouseClick(&Find<QPushButton>(name), Qt::LeftButton); }

  private slots:
    void init() {
        // The step is added before the value is returned, so the first lattice of each test takes
        // 1766189800 and the next one 1766190800.
        QVERIFY(StartFrame([seed = 1766188800u]() mutable { return seed += 1000; }));
    }
    void cleanup() { EndFrame(); }

    void f2OpensAndClosesThePanelBesideTheWindow() {
        QVERIFY(Frame().Panel() == nullptr);
        QTest::keyClick(&Frame(), Qt::Key_F2);
        QVERIFY(Frame().Panel() != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(Frame().Panel()));
        QCOMPARE(Frame().Panel()->windowTitle(), QStringLiteral("Панель"));
        // A window of its own, not a widget laid out inside the lattice's window.
        QVERIFY(Frame().Panel()->isWindow());
        QTest::keyClick(&Frame(), Qt::Key_F2);
        QVERIFY(!Frame().Panel()->isVisible());
        // The window's picture did not change by it: still none.
        QVERIFY(Frame().Picture() == nullptr);
    }

    void sliderGivesTheDialogsLatticeWithThatPAndSeed_data() {
        // The slider counts thousandths of P: 593 stands for 0.593 and 1000 for 1.
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("size");
        QTest::newRow("below the threshold") << 400 << QStringLiteral("80");
        QTest::newRow("at it") << 593 << QStringLiteral("120");
        QTest::newRow("above it") << 700 << QStringLiteral("60");
        QTest::newRow("full") << 1000 << QStringLiteral("50");
    }
    // Moves the slider in one window, then types the same P into the dialog of a second window
    // whose clock returns the same seed. Both must end with the same lattice, colours, figures and
    // pixels. The path is shown beforehand to see that the slider drops it.
    void sliderGivesTheDialogsLatticeWithThatPAndSeed() {
        QFETCH(int, position);
        QFETCH(QString, size);
        AcceptParams(Frame(), size, size, QStringLiteral("0.8"));
        RightClickAndChoose(Frame(), kPath);
        const std::uint32_t seed = Frame().Seed();
        // Intermediate positions are dropped; only the last is drawn.
        auto& slider = Find<QSlider>("probabilitySlider");
        slider.setValue(position / 2);
        slider.setValue(position);
        // The lattice is drawn later, from the event loop, so the value has to be waited for.
        QTRY_COMPARE(m_state.probability, position / 1000.0);
        // Unlike the dialog, the slider keeps the seed, so that a change of P alone is what alters
        // the lattice.
        QCOMPARE(Frame().Seed(), seed);
        QCOMPARE(Frame().Flags().path, false);
        QVERIFY(m_state.path == nullptr && m_state.displacement == nullptr);

        // Declared before the window that works on it, so it is destroyed after that window.
        SimulationState other;
        other.clock = [seed] { return seed; };
        auto dialogFrame = ShowFrame(other);
        QVERIFY(dialogFrame);
        // Six significant digits, the default here, hold a thousandth exactly as typed: 0.593
        // becomes "0.593" and 1 becomes "1".
        AcceptParams(*dialogFrame, size, size, QString::number(position / 1000.0));
        QCOMPARE(other.probability, m_state.probability);
        QCOMPARE(other.maxLabel, m_state.maxLabel);
        QCOMPARE(other.clusterCells, m_state.clusterCells);
        // Equal generator states show that both ways drew equally far in the sequence, so whatever
        // is drawn next agrees too.
        QCOMPARE(other.random.state, m_state.random.state);
        QVERIFY(std::equal(other.lattice->begin(), other.lattice->end(), m_state.lattice->begin(),
                           m_state.lattice->end()));
        QVERIFY(std::equal(other.colours->begin(), other.colours->end(), m_state.colours->begin(),
                           m_state.colours->end()));
        QCOMPARE(Words(*dialogFrame->Picture()), Words(*Frame().Picture()));
    }

    void fieldTakesWhatTheDialogTakesAndRefusesTheRest() {
        AcceptParams(Frame(), "60", "60", "0.5");
        auto& field = Find<QLineEdit>("probabilityField");
        bool warned = false;
        // The flag is captured by reference, which works because the box is opened and answered
        // inside the key click below.
        WhenModal<QMessageBox>([&warned](QMessageBox* box) {
            warned = box->text() == QStringLiteral("Введите число.");
            box->accept();
        });
        // A decimal comma is refused and P stays at 0.5. Spaces around a number with a point are
        // accepted further down.
        field.setText(QStringLiteral("0,6"));
        QTest::keyClick(&field, Qt::Key_Return);
        QVERIFY(warned);
        QCOMPARE(m_state.probability, 0.5);
        field.setText(QStringLiteral(" 0.6125 "));
        QTest::keyClick(&field, Qt::Key_Return);
        QTRY_COMPARE(m_state.probability, 0.6125);
        // The slider can only show thousandths, so 612.5 is rounded up to 613, while the state
        // keeps the 0.6125 that was typed.
        QCOMPARE(Find<QSlider>("probabilitySlider").value(), 613);
    }

    void calmColouringPaintsBySizeAndTheLargestWhite() {
        AcceptParams(Frame(), "80", "60", "0.62");
        const std::vector<std::uint32_t> own = Words(*Frame().Picture());
        // Entry 1 is the calm colouring and entry 0 the program's own.
        Find<QComboBox>("colouring").setCurrentIndex(1);
        const QImage& picture = *Frame().Picture();
        const Matrix& lattice = *m_state.lattice;
        // Indexed by label directly. Labels start at 2, so two more places than there are colours
        // are needed: place 0 counts the empty cells and place 1 stays unused.
        std::vector<std::uint64_t> sizes(m_state.colours->Size() + 2, 0);
        for (const std::int32_t v : lattice) {
            ++sizes[std::size_t(v)];
        }
        // Here rows is the extent in x and cols the extent in y: 80 and 60 for this lattice.
        for (std::int32_t x = 0; x < std::int32_t(lattice.rows); ++x) {
            for (std::int32_t y = 0; y < std::int32_t(lattice.cols); ++y) {
                const std::int32_t v = lattice.Element(x, y);
                // The largest cluster is tested before the colour by size, because it has a colour
                // of its own whatever its size is.
                const std::uint32_t want = v == 0 ? kEmptyColour
                                           : v == m_state.maxLabel
                                               ? kCalmLargestColour
                                               : CalmColour(sizes[std::size_t(v)], lattice.Size());
                QCOMPARE(Word(picture, x, y), want);
            }
        }
        // Back to the program's colours: the very same pixels as before.
        Find<QComboBox>("colouring").setCurrentIndex(0);
        QCOMPARE(Words(*Frame().Picture()), own);
    }

    void figuresFollowEachCommand() {
        AcceptParams(Frame(), "60", "60", "0.75");
        QString text = Panel().FiguresText();
        QVERIFY(text.contains(QStringLiteral("X × Y: 60 × 60")));
        QVERIFY(text.contains(QStringLiteral("P: 0.75")));
        QVERIFY(text.contains(QStringLiteral("Зерно: %1").arg(Frame().Seed())));
        QVERIFY(text.contains(QStringLiteral("Соединяет левый и правый края: да")));
        // The length is listed only once a path is shown, so it must be missing at first.
        QVERIFY(!text.contains(QStringLiteral("Длина пути")));
        RightClickAndChoose(Frame(), kPath);
        QVERIFY(Panel().FiguresText().contains(
            QStringLiteral("Длина пути: %1").arg(m_state.path->Size())));
        RightClickAndChoose(Frame(), kDisplacement);
        // Cells holding 2 in the displacement matrix are the displaced ones; the figure must be
        // their number.
        const auto displaced =
            std::count(m_state.displacement->begin(), m_state.displacement->end(), 2);
        text = Panel().FiguresText();
        QVERIFY(text.contains(QStringLiteral("Вытеснено клеток: %1").arg(displaced)));
        QVERIFY(text.contains(QStringLiteral("Отрезано от выхода: ")));
        // Initialising draws a new sample and drops both layers, so their lines have to vanish and
        // the seed line must show the new seed.
        RightClickAndChoose(Frame(), QStringLiteral("Инициализировать решетку"));
        text = Panel().FiguresText();
        QVERIFY(!text.contains(QStringLiteral("Длина пути")));
        QVERIFY(!text.contains(QStringLiteral("Вытеснено")));
        QVERIFY(text.contains(QStringLiteral("Зерно: %1").arg(Frame().Seed())));
    }

    void replayFrames_data() {
        // The index in the panel's list: 0 replays the displacement, 1 the search for the path.
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("maxCluster");
        QTest::newRow("invasion") << 0 << false;
        QTest::newRow("invasion over the largest cluster") << 0 << true;
        QTest::newRow("path's wave") << 1 << false;
        QTest::newRow("path's wave over the largest cluster") << 1 << true;
    }
    // Checks a replay at its start, in its middle and at its end. Both layers are shown first, so
    // the window's picture holds the replayed layer and the other one beneath or above it.
    void replayFrames() {
        QFETCH(int, kind);
        QFETCH(bool, maxCluster);
        AcceptParams(Frame(), "60", "50", "0.7");
        RightClickAndChoose(Frame(), kDisplacement);
        RightClickAndChoose(Frame(), kPath);
        if (maxCluster) {
            RightClickAndChoose(Frame(), kMaxCluster);
        }
        Find<QComboBox>("replayKind").setCurrentIndex(kind);
        Click("rewind");
        CLatticePanel& panel = Panel();
        const std::size_t frames = panel.Frames();
        // Enough frames for the middle one to differ from both the first and the last.
        QVERIFY(frames > 3);
        QCOMPARE(panel.Frame(), std::size_t{0});
        // The first frame: the window's picture without the replayed layer, and the start alone
        // (the invasion's first step may cut pockets off, shown in their own colour).
        const Matrix& lattice = *m_state.lattice;
        std::vector<std::uint32_t> base(lattice.Size());
        const DisplayFlags flags = Frame().Flags();
        // The flags are largest cluster, path and displacement in that order. Kind 0 leaves out
        // the displacement and keeps the path; kind 1 does the opposite.
        ComposeImage(m_state, {flags.maxCluster, kind == 0, kind == 1}, base.data(), lattice.rows);
        const std::vector<std::uint32_t> first = Words(panel.FrameImage());
        // The invasion starts at its inlet, the wave at the last cell of the stored path.
        const Cell start =
            kind == 0 ? *Frame().DisplacementInlet() : (*m_state.path)[m_state.path->Size() - 1];
        // The same row order as Words(): with 60 cells in a row, the cell x = 3, y = 2 is at 2 *
        // 60 + 3 = 123.
        const std::size_t startAt = std::size_t(start.y) * lattice.rows + std::size_t(start.x);
        for (std::size_t at = 0; at < base.size(); ++at) {
            // The path is drawn over the displacement, so an inlet lying on the path shows the
            // path's colour and the start cannot be seen there.
            if (at == startAt && base[at] != kPathColour) {
                QCOMPARE(first[at], (kind == 0 ? kDisplacedColour : kFrontColour));
            } else if (first[at] != base[at]) {
                QCOMPARE(first[at], kTrappedColour);
            }
        }
        // A middle frame, stepped to: more than the first, less than the last.
        for (std::size_t k = 0; k < frames / 2; ++k) {
            Click("step");
        }
        QCOMPARE(panel.Frame(), frames / 2);
        const std::vector<std::uint32_t> middle = Words(panel.FrameImage());
        QVERIFY(middle != first);
        // Played to its end: exactly the window's picture.
        Click("play");
        // Playing runs on the event loop, so the test waits for it to stop by itself, for 20
        // seconds at most.
        QTRY_VERIFY_WITH_TIMEOUT(!panel.Playing(), 20000);
        QCOMPARE(panel.Frame(), frames - 1);
        QCOMPARE(Words(panel.FrameImage()), Words(*Frame().Picture()));
        QVERIFY(middle != Words(panel.FrameImage()));
    }

    // In calm colours every frame shows the clusters as the window does, and the last one is the
    // window's picture itself.
    void replayFollowsTheCalmColouring_data() {
        QTest::addColumn<int>("kind");
        QTest::newRow("invasion") << 0;
        QTest::newRow("path's wave") << 1;
    }
    void replayFollowsTheCalmColouring() {
        QFETCH(int, kind);
        AcceptParams(Frame(), "200", "150", "0.62");
        RightClickAndChoose(Frame(), kDisplacement);
        RightClickAndChoose(Frame(), kPath);
        Find<QComboBox>("replayKind").setCurrentIndex(kind);
        Find<QComboBox>("colouring").setCurrentIndex(1);
        CLatticePanel& panel = Panel();
        const std::size_t frames = panel.Frames();
        QVERIFY(frames > 3);
        const Matrix& lattice = *m_state.lattice;
        // One colour per cluster, used in place of the state's own colours to compose the expected
        // first frame.
        const std::vector<std::uint32_t> calm = CalmColours(m_state);
        std::vector<std::uint32_t> base(lattice.Size());
        ComposeImageWith(m_state, {false, kind == 0, kind == 1}, calm.data(), base.data(),
                         lattice.rows);
        Click("rewind");
        const std::vector<std::uint32_t> first = Words(panel.FrameImage());
        std::size_t asTheBase = 0;
        for (std::size_t at = 0; at < base.size(); ++at) {
            asTheBase += first[at] == base[at];
        }
        // All but the replay's start and the pockets its first step cuts off.
        QVERIFY2(asTheBase + 50 > base.size(), qPrintable(QString::number(asTheBase)));
        Click("play");
        QTRY_VERIFY_WITH_TIMEOUT(!panel.Playing(), 20000);
        QCOMPARE(panel.Frame(), frames - 1);
        QCOMPARE(Words(panel.FrameImage()), Words(*Frame().Picture()));
        // Colouring back while the last frame is shown: it follows, again the window's picture.
        Find<QComboBox>("colouring").setCurrentIndex(0);
        // Changing the colours repaints the frame in place and does not send the replay back to
        // its start.
        QCOMPARE(panel.Frame(), frames - 1);
        QCOMPARE(Words(panel.FrameImage()), Words(*Frame().Picture()));
    }

    void aNewLatticeEndsTheReplay() {
        AcceptParams(Frame(), "60", "60", "0.75");
        RightClickAndChoose(Frame(), kDisplacement);
        // This click also opens the panel, after the displacement was made, so the replay has to
        // be ready from the state as it stands. One step leads from frame 0 to frame 1.
        Click("step");
        QCOMPARE(Panel().Frame(), std::size_t{1});
        Find<QSlider>("probabilitySlider").setValue(800);
        QTRY_COMPARE(m_state.probability, 0.8);
        // The new lattice has no displacement or path yet, so there is nothing to replay: no
        // frames are left and the play button is disabled.
        QCOMPARE(Panel().Frames(), std::size_t{0});
        QVERIFY(!Find<QPushButton>("play").isEnabled());
    }
};

QTEST_MAIN(LatticePanelTest)
#include "lattice_panel_gui_test.moc"
