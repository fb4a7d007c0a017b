// SPDX-License-Identifier: GPL-3.0-or-later
#include <QAction>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "model/lattice/lattice.h"
#include "res/resource_ids.h"
#include "shell/about_dlg.h"
#include "shell/lattice_frame.h"
#include "shell/lattice_params_dlg.h"
#include "tests/shell/gui_test_support.h"

using namespace feldorin;
using namespace feldorin::test;

namespace {

// A 60 × 60 lattice at P = 0.75 spans with the fixed seed; one at 0.2 does not.
const QString kSpanningP = QStringLiteral("0.75");
const QString kSparseP = QStringLiteral("0.2");

// What a message box showed.
struct Box {
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QWidget* parent = nullptr;
};

// Arms an answer for the next message box and returns what it showed. Call it before the action
// that may open the box, since a modal box would otherwise hold up the test. If no box appears,
// the text stays empty, and commands() relies on that by expecting an empty message from commands
// that must be silent. The result is shared with the handler, so it stays valid whichever of the
// two lives longer.
std::shared_ptr<Box> AnswerBox() {
    auto box = std::make_shared<Box>();
    WhenModal<QMessageBox>([box](QMessageBox* m) {
        *box = {m->windowTitle(), m->text(), m->standardButtons(), m->icon(), m->parentWidget()};
        // The box is pressed after its properties are copied, because the click closes it.
        m->button(QMessageBox::Ok)->click();
    });
    return box;
}

// Gives a number to compare before and after an action. Qt changes the cache key when an image's
// contents are altered or replaced, so an equal key means the picture was not redrawn. A window
// with no picture gives 0.
qint64 PictureKey(const CLatticeFrame& frame) {
    return frame.Picture() ? frame.Picture()->cacheKey() : 0;
}

}  // namespace

// QTest runs init() before and cleanup() after each test function, and for each data row of those
// that have a _data() partner, so no test sees the lattice or flags another one left.
class LatticeFrameTest : public FrameTest {
    Q_OBJECT

  private:
  private slots:
    // The counter lives in the lambda, and a new lambda is made here for each test, so every test
    // starts again from 20261220 and its next draw takes 20261221. That keeps the outcome of a
    // test independent of those run before it.
    void init() {
        // Deterministic, yet each initialisation draws a new sample.
        QVERIFY(StartFrame([seed = 20261220u]() mutable { return seed++; }));
    }
    // Also runs after a test that failed halfway, and after closingReleasesTheState(), which has
    // by then taken the window out of m_frame.
    void cleanup() { EndFrame(); }

    void windowAtStart() {
        QCOMPARE(Frame().windowTitle(), QStringLiteral("Фельдорин"));
        QVERIFY(!Frame().windowIcon().isNull());
        // With this policy Qt hands right-button presses to the window as plain mouse events and
        // handles no context menu itself. menuKeyAndShiftF10OpenNothing() checks the other side of
        // it.
        QCOMPARE(Frame().contextMenuPolicy(), Qt::PreventContextMenu);
        const QImage shot = Grab(Frame());
        // First pixel, centre and last pixel of the 640 × 480 window: with no lattice the whole
        // area is black.
        for (const QPoint p : {QPoint(0, 0), QPoint(320, 240), QPoint(639, 479)}) {
            QCOMPARE(Word(shot, p.x(), p.y()), 0u);
        }
    }

    // An empty choice opens the menu, reads its items and picks none, so looking at the menu does
    // not change the state. The item for a new path appears only while the path is shown, and a
    // shown layer carries the "[x] " mark.
    void menuAtStartAfterTheDialogAndWithThePath() {
        MenuSeen seen = RightClickAndChoose(Frame(), {});
        QVERIFY(seen.shown);
        QCOMPARE(seen.texts, (QStringList{kParams, "-", kAbout}));
        AcceptParams(Frame(), "60", "60", kSpanningP);
        seen = RightClickAndChoose(Frame(), {});
        QCOMPARE(seen.texts,
                 (QStringList{kParams, kInit, kMaxCluster, kPath, kDisplacement, "-", kAbout}));
        RightClickAndChoose(Frame(), kPath);
        seen = RightClickAndChoose(Frame(), {});
        QCOMPARE(seen.texts, (QStringList{kParams, kInit, kMaxCluster, "[x] " + kPath, kNewPath,
                                          kDisplacement, "-", kAbout}));
    }

    void menuOpensAtThePointer() {
        const QPoint point(123, 77);
        const MenuSeen seen = RightClickAndChoose(Frame(), {}, point);
        QVERIFY(seen.shown);
        QCOMPARE(seen.topLeft, Frame().mapToGlobal(point));
    }

    void menuKeyAndShiftF10OpenNothing() {
        // Set if a popup appears at any moment of the test. The watcher also closes it, so that an
        // open popup cannot swallow the events sent after it.
        auto opened = std::make_shared<bool>(false);
        WhenShown([] { return QApplication::activePopupWidget(); }, [](QWidget* w) { w->close(); },
                  opened);
        Frame().activateWindow();
        QTest::keyClick(&Frame(), Qt::Key_Menu);
        QTest::keyClick(&Frame(), Qt::Key_F10, Qt::ShiftModifier);
        // Sent directly as well, because whether a key press is turned into a context menu event
        // depends on the platform.
        QContextMenuEvent keyboard(QContextMenuEvent::Keyboard, QPoint(10, 10),
                                   Frame().mapToGlobal(QPoint(10, 10)));
        QApplication::sendEvent(&Frame(), &keyboard);
        QTest::mouseClick(&Frame(), Qt::LeftButton, {}, QPoint(20, 20));
        // Leaves the event loop time to show a popup that would open late. Without the wait the
        // check below could pass too early.
        QTest::qWait(50);
        QVERIFY(!*opened);
    }

    // Every command from every state it can be chosen in (the state before, the menu choice and
    // the flags, menu and picture it leaves), from a real right-click and a real menu choice.
    void commands_data() {
        QTest::addColumn<QString>("p");
        // Menu items chosen one after another once the lattice is made. As they are toggles, the
        // list names the layers that are on when the tested command is chosen.
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QString>("choice");
        QTest::addColumn<bool>("cancel");
        // Three places for largest cluster, path and displacement, with a dash for a layer that is
        // off: "M--" is the largest cluster alone.
        QTest::addColumn<QString>("flagsAfter");
        QTest::addColumn<bool>("redrawn");
        QTest::addColumn<QString>("message");
        const QStringList all{kMaxCluster, kPath, kDisplacement};
        // A new lattice makes the old path and displacement meaningless, so "MPD" becomes "M--":
        // the largest cluster can be found in any lattice and its flag stays.
        QTest::newRow("params accepted")
            << kSpanningP << all << kParams << false << "M--" << true << "";
        QTest::newRow("params cancelled")
            << kSpanningP << all << kParams << true << "MPD" << false << "";
        QTest::newRow("about") << kSpanningP << all << kAbout << false << "MPD" << false << "";
        QTest::newRow("init") << kSpanningP << all << kInit << false << "M--" << true << "";
        QTest::newRow("max on") << kSpanningP << QStringList{} << kMaxCluster << false << "M--"
                                << true << "";
        QTest::newRow("max off") << kSpanningP << all << kMaxCluster << false << "-PD" << true
                                 << "";
        QTest::newRow("path on") << kSpanningP << QStringList{} << kPath << false << "-P-" << true
                                 << "";
        // When no path exists the flag falls back to off and the picture keeps its key, so the
        // user sees the message and an unchanged window.
        QTest::newRow("path on, no span")
            << kSparseP << QStringList{} << kPath << false << "---" << false << "Путь не найден";
        QTest::newRow("path off") << kSpanningP << QStringList{kPath} << kPath << false << "---"
                                  << true << "";
        // The flags are the same before and after, so only the redrawn picture shows that the
        // command did something.
        QTest::newRow("new path") << kSpanningP << QStringList{kPath} << kNewPath << false << "-P-"
                                  << true << "";
        QTest::newRow("displacement on")
            << kSpanningP << QStringList{} << kDisplacement << false << "--D" << true << "";
        QTest::newRow("displacement on, no span") << kSparseP << QStringList{} << kDisplacement
                                                  << false << "---" << false << "Путь не найден";
        QTest::newRow("displacement off") << kSpanningP << QStringList{kDisplacement}
                                          << kDisplacement << false << "---" << true << "";
    }

    void commands() {
        QFETCH(QString, p);
        QFETCH(QStringList, before);
        QFETCH(QString, choice);
        QFETCH(bool, cancel);
        QFETCH(QString, flagsAfter);
        QFETCH(bool, redrawn);
        QFETCH(QString, message);
        AcceptParams(Frame(), "60", "60", p);
        QVERIFY(m_state.lattice);
        for (const QString& item : before) {
            RightClickAndChoose(Frame(), item);
        }
        const qint64 picture = PictureKey(Frame());
        // A copy of the values, since the command may replace the lattice this would otherwise
        // refer to.
        const std::vector<std::int32_t> sample(m_state.lattice->begin(), m_state.lattice->end());
        // Armed after the preparing commands, so the box holds only what the tested command
        // showed.
        auto box = AnswerBox();
        auto answered = std::make_shared<bool>(false);
        if (choice == kParams) {
            // Accepting without typing keeps the values the dialog opened with. The lattice is
            // still drawn anew, because the seed is a new one.
            WhenModal<CLatticeParamsDlg>(
                [cancel](CLatticeParamsDlg* d) { cancel ? d->reject() : d->accept(); }, answered);
        } else if (choice == kAbout) {
            WhenModal<CAboutDlg>([](CAboutDlg* d) { d->accept(); }, answered);
        }
        const MenuSeen seen = RightClickAndChoose(Frame(), choice);
        QVERIFY(seen.shown);
        // An item that is already on is listed with its mark, so either form counts as present.
        QVERIFY(seen.texts.contains(choice) || seen.texts.contains("[x] " + choice));
        const DisplayFlags f = Frame().Flags();
        const QString flags =
            QString(f.maxCluster ? 'M' : '-') + (f.path ? 'P' : '-') + (f.displacement ? 'D' : '-');
        QCOMPARE(flags, flagsAfter);
        QCOMPARE(PictureKey(Frame()) != picture, redrawn);
        QCOMPARE(box->text, message);
        if (choice == kParams || choice == kAbout) {
            QVERIFY(*answered);
        }
        // Values are compared, not addresses: a new lattice could be placed in the memory of the
        // old one.
        const bool newSample =
            std::vector<std::int32_t>(m_state.lattice->begin(), m_state.lattice->end()) != sample;
        QCOMPARE(newSample, (choice == kParams && !cancel) || choice == kInit);
        // The state holds a path exactly while the path is shown, also after a search that found
        // none.
        QCOMPARE(m_state.path != nullptr, f.path);
        // Every dialog and message box the command opened has been answered.
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
    }

    void messageBoxIsAnOkWarningOwnedByTheWindow() {
        AcceptParams(Frame(), "60", "60", kSparseP);
        auto box = AnswerBox();
        RightClickAndChoose(Frame(), kPath);
        QCOMPARE(box->text, QStringLiteral("Путь не найден"));
        QCOMPARE(box->title, QCoreApplication::applicationName());
        // Qt falls back to the executable's name when no application name is set, so this holds as
        // long as the program sets none.
        QCOMPARE(box->title, QFileInfo(QCoreApplication::applicationFilePath()).fileName());
        QCOMPARE(box->buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(box->icon, QMessageBox::Warning);
        QCOMPARE(box->parent, &Frame());
    }

    void aboutShowsIconNameAndVersion() {
        CAboutDlg about(&Frame());
        QCOMPARE(about.windowTitle(), QStringLiteral("О программе"));
        QStringList texts;
        bool icon = false;
        // A label with text only has a null pixmap, so one label with a picture is enough to prove
        // the icon.
        for (const QLabel* label : about.findChildren<QLabel*>()) {
            texts << label->text();
            icon = icon || !label->pixmap().isNull();
        }
        QVERIFY(icon);
        QVERIFY(texts.contains(QStringLiteral("Фельдорин\nВерсия 0.9")));
        const auto buttons = about.findChildren<QPushButton*>();
        QCOMPARE(buttons.size(), 1);
        QCOMPARE(buttons.front()->text(), QStringLiteral("OK"));
    }

    // Pixels read back for each layer, one cell per device pixel at the picture's origin.
    void pixelsOfTheLayers() {
        // The sides differ so that swapped x and y would show up as mismatches.
        AcceptParams(Frame(), "60", "50", kSpanningP);
        const Matrix& lattice = *m_state.lattice;
        // Works out the colour of each cell from the state alone and compares it with the window's
        // pixel. The layers are applied in drawing order, later ones winning: clusters, then
        // displacement, then path. Mismatches are counted over all 3000 cells, which gives one
        // failure with the layer's name instead of stopping at the first cell.
        auto check = [&](const char* layer) {
            const QImage shot = Grab(Frame());
            const ImageOrigin o = Frame().GetImageOrigin();
            const DisplayFlags f = Frame().Flags();
            int mismatches = 0;
            for (std::int32_t y = 0; y < 50; ++y) {
                for (std::int32_t x = 0; x < 60; ++x) {
                    const std::int32_t v = lattice.Element(x, y);
                    // Cluster labels start at 2 and 0 is an empty cell, so label 2 takes colour 0
                    // and label 5 takes colour 3. With the largest cluster on, all other clusters
                    // turn black.
                    std::uint32_t want =
                        f.maxCluster ? (v == m_state.maxLabel ? 0x009600u : 0u)
                                     : (v == 0 ? 0u : (*m_state.colours)[std::size_t(v - 2)]);
                    if (f.displacement && m_state.displacement->Element(x, y) == 2)
                        want = 0x960000u;
                    if (f.path) {
                        for (const Cell c : *m_state.path) {
                            if (c.x == x && c.y == y)
                                want = 0x0000FFu;
                        }
                    }
                    mismatches += Word(shot, o.x + x, o.y + y) != want;
                }
            }
            QVERIFY2(mismatches == 0, layer);
            // Black around the picture.
            QCOMPARE(Word(shot, o.x - 1, o.y), 0u);
            // Just right of the last row, and below that just under the first column: the picture
            // must not spill over by a pixel.
            QCOMPARE(Word(shot, o.x + 60, o.y + 49), 0u);
            QCOMPARE(Word(shot, o.x, o.y + 50), 0u);
        };
        // Each choice toggles one layer on top of the former ones, so the flags run through "---",
        // "M--", "M-D", "MPD" and "-PD".
        check("base");
        RightClickAndChoose(Frame(), kMaxCluster);
        check("largest cluster");
        RightClickAndChoose(Frame(), kDisplacement);
        check("largest cluster and displacement");
        RightClickAndChoose(Frame(), kPath);
        check("all layers");
        RightClickAndChoose(Frame(), kMaxCluster);
        check("base, displacement and path");
    }

    void originAtTwoWindowSizes() {
        AcceptParams(Frame(), "50", "50", kSpanningP);
        const qint64 picture = PictureKey(Frame());
        const qreal ratio = Frame().devicePixelRatioF();
        qInfo() << "device pixel ratio" << ratio;
        // The origin counts device pixels. At a ratio of 1.5 the window is 960 × 720 of them,
        // which puts a 50 × 50 picture at 455, 335.
        QCOMPARE(Frame().GetImageOrigin(),
                 (ImageOrigin{qRound(640 * ratio) / 2 - 25, qRound(480 * ratio) / 2 - 25}));
        if (ratio == 1.0) {
            QCOMPARE(Frame().GetImageOrigin(), (ImageOrigin{295, 215}));
        }
        const ImageOrigin o = Frame().GetImageOrigin();
        QImage shot = Grab(Frame());
        const std::uint32_t corner = Word(shot, o.x, o.y);
        const std::uint32_t inside = Word(shot, o.x + 7, o.y + 5);
        // Smaller than the picture: it starts at the edge, is cut off and is not scaled.
        Frame().resize(20, 15);
        // The window system may apply a new size later, so the test waits for it before it reads
        // pixels.
        QTRY_COMPARE(Frame().size(), QSize(20, 15));
        // At a ratio of 1, centring would give 10 - 25 = -15 and 7 - 25 = -18. The origin stops at
        // 0 instead, which keeps the picture's top left corner visible.
        QCOMPARE(Frame().GetImageOrigin(), (ImageOrigin{0, 0}));
        shot = Grab(Frame());
        QCOMPARE(Word(shot, 0, 0), corner);
        QCOMPARE(Word(shot, 7, 5), inside);
        // Resizing only moves and cuts the picture; the image itself is not composed again.
        QCOMPARE(PictureKey(Frame()), picture);
        QCOMPARE(Frame().Picture()->size(), QSize(50, 50));
    }

    void refusesALatticeTooLargeAndKeepsTheOldOne() {
        AcceptParams(Frame(), "60", "60", kSpanningP);
        const Matrix* lattice = m_state.lattice.get();
        const qint64 picture = PictureKey(Frame());
        auto box = AnswerBox();
        // The product is about 4.3 × 10^18, far over the limit of cells, though each number alone
        // is accepted by the dialog.
        AcceptParams(Frame(), "999999999", "4294967295", "0.5");
        QVERIFY(box->text.contains(QStringLiteral("слишком велика")));
        QCOMPARE(m_state.lattice.get(), lattice);
        QCOMPARE(PictureKey(Frame()), picture);
    }

    void closingReleasesTheState_data() {
        QTest::addColumn<bool>("withLattice");
        QTest::newRow("without lattice") << false;
        QTest::newRow("with lattice, path and displacement") << true;
    }

    void closingReleasesTheState() {
        QFETCH(bool, withLattice);
        // The window deletes itself on closing, so m_frame has to give up ownership first or it
        // would be deleted twice.
        auto* frame = m_frame.release();
        frame->setAttribute(Qt::WA_DeleteOnClose);
        QPointer<CLatticeFrame> alive(frame);
        if (withLattice) {
            AcceptParams(*frame, "60", "60", kSpanningP);
            RightClickAndChoose(*frame, kPath);
            RightClickAndChoose(*frame, kDisplacement);
            QVERIFY(m_state.lattice && m_state.colours && m_state.path && m_state.displacement);
        }
        QVERIFY(frame->close());
        // With this attribute close() only posts the deletion. No event loop runs here to carry it
        // out, so the posted event is delivered by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(alive.isNull());
        // m_state belongs to the test and outlives the window, so empty pointers here mean that
        // closing released the data itself.
        QVERIFY(!m_state.lattice && !m_state.colours && !m_state.path && !m_state.displacement);
    }
};

// Supplies main(). The moc file is included after it because a class with Q_OBJECT defined in a
// .cpp file needs its generated code in the same unit.
QTEST_MAIN(LatticeFrameTest)
#include "lattice_frame_gui_test.moc"
