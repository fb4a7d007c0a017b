// SPDX-License-Identifier: GPL-3.0-or-later
// A long run of the program, offscreen, under its own application object: thousands of random
// commands from a fixed seed, each through a real right-click and a real menu choice, dialogs
// accepted and cancelled with valid and invalid input, and window resizes. After every step the
// state, the menu and the picture on screen must agree; once the largest lattice and window have
// been seen, the memory the process holds must stop growing. The run ends by closing the window,
// which ends the application, so the sanitizer build's leak check covers a run from start to close.
//
// FELDORIN_SOAK_STEPS sets the number of steps (default 2000, 400 under a sanitizer or valgrind);
// FELDORIN_SOAK_SEED the seed; FELDORIN_SOAK_MAX_SIDE the largest side (default 150).
#include <unistd.h>

#include <QAbstractButton>
#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <map>
#include <random>
#include <vector>

#include "model/lattice/lattice.h"
#include "picture/compose_image.h"
#include "res/resource_ids.h"
#include "shell/about_dlg.h"
#include "shell/lattice_app.h"
#include "shell/lattice_frame.h"
#include "shell/lattice_params_dlg.h"
#include "shell/rules/context_menu.h"
#include "tests/shell/gui_test_support.h"
#include "tests/support/sanitized.h"

using namespace feldorin;
using namespace feldorin::test;

namespace {

// Lattices of 50..150 a side (FELDORIN_SOAK_MAX_SIDE lowers the top), windows up to 700 × 560:
// the largest of each is seen first.
constexpr int kMinSide = 50;
constexpr QSize kLargestWindow(700, 560);
// What the process may grow by after the warm-up: allocator slack (about 3 MB over 8000 steps),
// less than a lost lattice or picture of 150 × 150 at each new lattice would add.
constexpr long kRssToleranceKb = 6 * 1024;

bool UnderValgrind() {
    const char* preload = std::getenv("LD_PRELOAD");
    return preload != nullptr && std::string(preload).find("valgrind") != std::string::npos;
}

int EnvInt(const char* name, int fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::atoi(text) : fallback;
}

long RssKb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

QString Text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// One answer the parameters dialog gets: fields to type (null leaves a field as it is) and then
// OK (accept), Enter, or Cancel / Escape.
struct DialogMove {
    enum Kind { Accept, Enter, Cancel, Escape } kind = Accept;
    std::optional<QString> x, y, p;
};

// What one step plans for the widgets its right-click opens, and what it saw of them.
struct Plan {
    QString choice;  // the menu item to click; empty closes the menu
    std::deque<DialogMove> dialog;
    bool aboutByEscape = false;

    bool menuShown = false;
    QStringList menuTexts;
    QStringList messages;
    int dialogsSeen = 0;
};

// Answers whatever modal widget or popup is open, from a timer that runs in every nested event
// loop. The actions are queued rather than taken in the timer's slot, so that a message box one of
// them opens runs its own loop, where the timer fires again to answer it.
class Responder : public QObject {
  public:
    explicit Responder(Plan*& plan) : m_plan(plan) {
        connect(&m_timer, &QTimer::timeout, this, [this] { Poll(); });
        m_timer.start(1);
    }

  private:
    void Later(QWidget* target, std::function<void()> act) {
        m_busy = target;
        QMetaObject::invokeMethod(
            target,
            [this, act = std::move(act)] {
                m_busy = nullptr;
                act();
            },
            Qt::QueuedConnection);
    }

    void Poll() {
        if (m_plan == nullptr || m_busy) {
            return;
        }
        Plan& plan = *m_plan;
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            menu && menu->isVisible()) {
            plan.menuShown = true;
            plan.menuTexts = MenuTexts(menu);
            QAction* chosen = nullptr;
            for (QAction* a : menu->actions()) {
                if (!plan.choice.isEmpty() && a->text() == plan.choice) {
                    chosen = a;
                }
            }
            QPointer<QMenu> alive(menu);
            Later(menu, [alive, chosen] {
                if (!alive) {
                    return;
                }
                if (chosen) {
                    QTest::mouseClick(alive, Qt::LeftButton, {},
                                      alive->actionGeometry(chosen).center());
                } else {
                    alive->close();
                }
            });
            return;
        }
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible()) {
            return;
        }
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            plan.messages << box->text();
            Later(box, [box] { box->button(QMessageBox::Ok)->click(); });
        } else if (auto* about = qobject_cast<CAboutDlg*>(modal)) {
            const bool escape = plan.aboutByEscape;
            Later(about, [about, escape] {
                escape ? QTest::keyClick(about, Qt::Key_Escape) : about->accept();
            });
        } else if (auto* dialog = qobject_cast<CLatticeParamsDlg*>(modal)) {
            ++plan.dialogsSeen;
            DialogMove move{DialogMove::Cancel, {}, {}, {}};
            if (!plan.dialog.empty()) {
                move = plan.dialog.front();
                plan.dialog.pop_front();
            }
            Later(dialog, [dialog, move] {
                if (move.x)
                    dialog->Field(IDC_SIZE_X)->setText(*move.x);
                if (move.y)
                    dialog->Field(IDC_SIZE_Y)->setText(*move.y);
                if (move.p)
                    dialog->Field(IDC_PROBABILITY)->setText(*move.p);
                switch (move.kind) {
                    case DialogMove::Accept:
                        dialog->accept();
                        break;
                    case DialogMove::Enter:
                        QTest::keyClick(dialog, Qt::Key_Return);
                        break;
                    case DialogMove::Cancel:
                        dialog->reject();
                        break;
                    case DialogMove::Escape:
                        QTest::keyClick(dialog, Qt::Key_Escape);
                        break;
                }
            });
        }
    }

    Plan*& m_plan;
    QPointer<QWidget> m_busy;
    QTimer m_timer;
};

QString Flag(bool on, char letter) {
    return on ? QString(letter) : QStringLiteral("-");
}

}  // namespace

class LatticeSoakTest : public QObject {
    Q_OBJECT

  private:
    std::mt19937_64 m_random;
    Plan* m_plan = nullptr;
    std::map<QString, int> m_counts;
    std::map<QString, int> m_messages;
    int m_sizesTried = 0;
    int m_maxSide = 150;

    int Uniform(int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(m_random);
    }
    bool Chance(double p) { return std::bernoulli_distribution(p)(m_random); }

    QString ValidSide() { return QString::number(Uniform(kMinSide, m_maxSide)); }
    QString ValidProbability() {
        static const QStringList texts{"0.59",    "0.6",  "0.75", "1",   "0",        "0.2",
                                       " 0.65\t", "5e-1", "+.7",  "0.8", "0.592746", "6.5E-1"};
        return texts[Uniform(0, static_cast<int>(texts.size()) - 1)];
    }
    // Text the dialog refuses in X, and all but 1000000000 in Y (there the count of cells refuses
    // it); then text it refuses in P.
    QString BadSide() {
        static const QStringList texts{"",    "49",         "0",   "-60",  "60.5", "abc",
                                       "6 0", "1000000000", "1e2", "0x40", " ",    "４２"};
        return texts[Uniform(0, static_cast<int>(texts.size()) - 1)];
    }
    QString BadProbability() {
        static const QStringList texts{"",     "1.5",   "-0.1", "0,5", "nan", "inf",
                                       "0.5x", "1e400", ".",    "e5",  "--1", "½"};
        return texts[Uniform(0, static_cast<int>(texts.size()) - 1)];
    }

    DialogMove ValidMove() {
        ++m_sizesTried;
        return {Chance(0.2) ? DialogMove::Enter : DialogMove::Accept, ValidSide(), ValidSide(),
                ValidProbability()};
    }
    DialogMove InvalidMove() {
        DialogMove move{DialogMove::Accept, ValidSide(), ValidSide(), ValidProbability()};
        switch (Uniform(0, 2)) {
            case 0:
                move.p = BadProbability();
                break;
            case 1:
                move.x = BadSide();
                break;
            default:
                move.y = BadSide();
                break;
        }
        return move;
    }

    // Runs one command through a right-click at a random point of the frame.
    void Step(CLatticeFrame& frame, Plan& plan) {
        m_plan = &plan;
        const QPoint point(Uniform(0, frame.width() - 1), Uniform(0, frame.height() - 1));
        QTest::mouseClick(&frame, Qt::RightButton, {}, point);
        m_plan = nullptr;
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        QCOMPARE(QApplication::activePopupWidget(), nullptr);
    }

    // A random plan among every menu item, the dialogs' answers and resizes; false for a resize,
    // which needs no right-click.
    bool RandomPlan(CLatticeFrame& frame, Plan& plan) {
        static const QStringList items{"Параметры решетки...",
                                       "Инициализировать решетку",
                                       "Оставить максимальный кластер",
                                       "Путь",
                                       "Найти новый путь",
                                       "Вытеснение",
                                       "О программе..."};
        const int roll = Uniform(0, 99);
        if (roll < 5) {
            ++m_counts["resize"];
            frame.resize(Uniform(40, kLargestWindow.width()), Uniform(30, kLargestWindow.height()));
            return false;
        }
        if (roll < 8) {
            ++m_counts["menu closed"];
            return true;
        }
        if (roll < 25) {
            plan.choice = items[0];
            const int kind = Uniform(0, 5);
            if (kind == 0) {
                ++m_counts["params cancelled"];
                plan.dialog.push_back(
                    {Chance(0.5) ? DialogMove::Cancel : DialogMove::Escape, {}, {}, {}});
            } else if (kind == 1) {
                ++m_counts["params: invalid, then cancelled"];
                plan.dialog.push_back(InvalidMove());
            } else if (kind == 2) {
                ++m_counts["params: invalid, then valid"];
                plan.dialog.push_back(InvalidMove());
                plan.dialog.push_back(ValidMove());
            } else if (kind == 3) {
                ++m_counts["params: prefilled accepted"];
                plan.dialog.push_back({DialogMove::Enter, {}, {}, {}});
            } else {
                ++m_counts["params: valid"];
                plan.dialog.push_back(ValidMove());
            }
            return true;
        }
        if (roll < 28) {
            plan.choice = items[6];
            plan.aboutByEscape = Chance(0.5);
        } else {
            plan.choice = items[Uniform(1, 5)];
        }
        ++m_counts[plan.choice];
        return true;
    }

    // The state rule, the menu it implies and the picture on screen.
    void CheckState(CLatticeFrame& frame, const SimulationState& state) {
        const DisplayFlags f = frame.Flags();
        if (f.path) {
            QVERIFY(state.path != nullptr);
        }
        if (f.displacement) {
            QVERIFY(state.displacement != nullptr);
        }
        if (!state.lattice) {
            QVERIFY(!f.path && !f.displacement);
            QVERIFY(!state.colours && !state.path && !state.displacement);
            QCOMPARE(frame.Picture(), nullptr);
            const QImage shot = Grab(frame);
            QCOMPARE(Word(shot, shot.width() / 2, shot.height() / 2), 0u);
            return;
        }
        const Matrix& lattice = *state.lattice;
        QVERIFY(state.colours != nullptr);
        if (state.displacement) {
            QCOMPARE(state.displacement->rows, lattice.rows);
            QCOMPARE(state.displacement->cols, lattice.cols);
        }
        if (state.path) {
            QVERIFY(state.path->Size() > 0);
            const Cell* previous = nullptr;
            for (const Cell& c : *state.path) {
                QVERIFY(c.x >= 0 && static_cast<std::uint32_t>(c.x) < lattice.rows);
                QVERIFY(c.y >= 0 && static_cast<std::uint32_t>(c.y) < lattice.cols);
                QVERIFY(IsMaxClusterCell(lattice.Element(c.x, c.y), state.maxLabel));
                if (previous) {
                    QCOMPARE(std::abs(c.x - previous->x) + std::abs(c.y - previous->y), 1);
                }
                previous = &c;
            }
        }
        // The picture: its size, and every cell on screen against a composition of the state.
        const QImage* picture = frame.Picture();
        QVERIFY(picture != nullptr);
        QCOMPARE(picture->size(), QSize(int(lattice.rows), int(lattice.cols)));
        std::vector<std::uint32_t> want(std::size_t{lattice.rows} * lattice.cols);
        ComposeImage(state, f, want.data(), lattice.rows);
        const QImage shot = Grab(frame);
        const ImageOrigin o = frame.GetImageOrigin();
        const int visibleX = std::min<int>(lattice.rows, shot.width() - o.x);
        const int visibleY = std::min<int>(lattice.cols, shot.height() - o.y);
        int wrong = 0;
        for (int y = 0; y < visibleY; ++y) {
            for (int x = 0; x < visibleX; ++x) {
                wrong += Word(shot, o.x + x, o.y + y) != want[std::size_t(y) * lattice.rows + x];
            }
        }
        QCOMPARE(wrong, 0);
        if (o.x > 0) {
            QCOMPARE(Word(shot, o.x - 1, o.y), 0u);
        }
        if (o.y + visibleY < shot.height()) {
            QCOMPARE(Word(shot, o.x, o.y + visibleY), 0u);
        }
    }

    QStringList ExpectedMenu(bool hasLattice, DisplayFlags flags) {
        QStringList texts;
        for (const MenuItem& item : ContextMenuItems(hasLattice, flags)) {
            texts << (item.id == 0
                          ? QStringLiteral("-")
                          : (item.checked ? QStringLiteral("[x] ") : QString()) + Text(item.text));
        }
        return texts;
    }

  private slots:
    void initTestCase() {
        // The offscreen platform says so at every popup and dialog: thousands of lines.
        static QtMessageHandler testHandler = nullptr;
        testHandler = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext& context, const QString& text) {
                if (!text.startsWith(QStringLiteral("This plugin does not support"))) {
                    testHandler(type, context, text);
                }
            });
    }

    void randomCommandsFromStartToClose() {
        auto& app = static_cast<CLatticeApp&>(*qApp);
        SimulationState& state = app.State();
        state.clock = [seed = 20261220u]() mutable { return seed++; };
        QVERIFY(app.InitInstance());
        QPointer<CLatticeFrame> frame = app.MainFrame();
        QVERIFY(QTest::qWaitForWindowExposed(frame.data()));
        Responder responder(m_plan);

        const int steps = EnvInt("FELDORIN_SOAK_STEPS", kSanitized || UnderValgrind() ? 400 : 2000);
        const auto seed = static_cast<std::uint64_t>(EnvInt("FELDORIN_SOAK_SEED", 8));
        m_random.seed(seed);
        m_maxSide = std::clamp(EnvInt("FELDORIN_SOAK_MAX_SIDE", 150), kMinSide, 150);
        // Allocator and font caches settle within the first thousand or so steps.
        const int warmUp = steps / 2;
        long rssAfterWarmUp = 0;
        long rssPeak = 0;
        QStringList rssTrace;
        CheckState(*frame, state);

        for (int step = 0; step < steps; ++step) {
            Plan plan;
            bool click = true;
            if (step == 0) {
                // The largest lattice and window first, with every layer, so the warm-up has seen
                // them all.
                frame->resize(kLargestWindow);
                plan.choice = "Параметры решетки...";
                plan.dialog.push_back({DialogMove::Accept, QString::number(m_maxSide),
                                       QString::number(m_maxSide), "0.65"});
                ++m_sizesTried;
            } else if (step == 1 || step == 2 || step == 3) {
                plan.choice =
                    QStringList{"Путь", "Вытеснение", "Оставить максимальный кластер"}[step - 1];
            } else {
                click = RandomPlan(*frame, plan);
            }
            const bool hadLattice = state.lattice != nullptr;
            const DisplayFlags before = frame->Flags();
            if (click) {
                Step(*frame, plan);
                if (QTest::currentTestFailed()) {
                    qWarning() << "step" << step << "choice" << plan.choice;
                    return;
                }
                QVERIFY2(plan.menuShown, qPrintable(QString("step %1").arg(step)));
                QCOMPARE(plan.menuTexts, ExpectedMenu(hadLattice, before));
                // A dialog got every answer planned for it (the last one may end it early).
                QVERIFY(plan.dialog.size() <= 1);
                for (const QString& m : plan.messages) {
                    ++m_messages[m];
                }
            }
            CheckState(*frame, state);
            if (QTest::currentTestFailed()) {
                qWarning() << "step" << step << "choice" << plan.choice << "flags before"
                           << Flag(before.maxCluster, 'M') + Flag(before.path, 'P') +
                                  Flag(before.displacement, 'D');
                return;
            }
            const long rss = RssKb();
            rssPeak = std::max(rssPeak, rss);
            if (step == warmUp) {
                rssAfterWarmUp = rss;
            }
            if ((step + 1) % std::max(1, steps / 10) == 0) {
                rssTrace << QString::number(rss);
            }
        }
        const long rssAtEnd = RssKb();
        qInfo().noquote() << "steps" << steps << "seed" << seed << "sizes tried" << m_sizesTried;
        for (const auto& [what, count] : m_counts) {
            qInfo().noquote() << " " << what << count;
        }
        for (const auto& [what, count] : m_messages) {
            qInfo().noquote() << "  message" << what << count;
        }
        qInfo().noquote() << "RSS kB after warm-up" << rssAfterWarmUp << "at end" << rssAtEnd
                          << "peak" << rssPeak << "every tenth of the run" << rssTrace.join(' ');
        // The sanitizers' and valgrind's allocators keep what is freed in quarantine.
        if (!kSanitized && !UnderValgrind()) {
            QVERIFY2(rssAtEnd - rssAfterWarmUp <= kRssToleranceKb,
                     qPrintable(QString("grew by %1 kB").arg(rssAtEnd - rssAfterWarmUp)));
        }

        // Closing the window ends the application and releases every member of the state.
        QTimer::singleShot(0, frame.data(), [frame] { frame->close(); });
        QCOMPARE(app.exec(), 0);
        QVERIFY(frame.isNull());
        QVERIFY(!state.lattice && !state.colours && !state.path && !state.displacement);
    }
};

int main(int argc, char** argv) {
    CLatticeApp app(argc, argv);
    LatticeSoakTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "lattice_soak_gui_test.moc"
