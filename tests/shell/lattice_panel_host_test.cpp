// SPDX-License-Identifier: GPL-3.0-or-later
// The panel on the fake shell and a fake host, with no window: what its controls ask of the
// commands, how it waits for a busy host, and how it follows the pictures the host announces.
#include "shell/lattice_panel.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "picture/calm_colours.h"
#include "picture/compose_image.h"
#include "shell/colour_legend.h"
#include "shell/panel_host.h"
#include "shell/rules/lattice_params.h"
#include "tests/shell/fake_shell.h"
#include "tests/shell/qt_app_environment.h"

namespace feldorin {
namespace {

using test::FakeShell;

[[maybe_unused]] testing::Environment* const kQtApp =
    testing::AddGlobalTestEnvironment(new test::QtAppEnvironment);

// The window played by the fake shell and a host of its own: each picture shown or discarded is
// announced to whoever watches, as the window announces it; busy and the colouring are set by the
// test.
class FakeWindow : public FakeShell, public CPanelHost {
  public:
    bool busy = false;
    bool calm = false;
    std::vector<bool> calmAsked;

    bool Busy() const override { return busy; }
    void SetCalmColours(bool on) override {
        calm = on;
        calmAsked.push_back(on);
    }
    bool CalmColours() const override { return calm; }
    void WatchPicture(QObject& receiver, std::function<void()> react) override {
        m_watchers.emplace_back(&receiver, std::move(react));
    }

  protected:
    void ShowImage() override {
        FakeShell::ShowImage();
        Announce();
    }
    void DiscardImage() override {
        FakeShell::DiscardImage();
        Announce();
    }

  private:
    void Announce() {
        for (const auto& [receiver, react] : m_watchers) {
            if (receiver) {
                react();
            }
        }
    }
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> m_watchers;
};

std::vector<std::int32_t> Values(const Matrix& m) {
    return {m.begin(), m.end()};
}

template <class T>
T& Find(CLatticePanel& panel, const char* name) {
    T* widget = panel.findChild<T*>(QString::fromLatin1(name));
    if (widget == nullptr) {
        ADD_FAILURE() << "the panel has no widget named " << name;
        std::abort();
    }
    return *widget;
}

// Lets the panel's timers run for a while, for a check that something did not happen.
void Idle() {
    QTest::qWait(100);
}

// Accepts the next message box that comes up modal, keeping its text in `text`.
void AcceptNextMessageBox(QString& text) {
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, &text] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            text = box->text();
            box->accept();
            timer->deleteLater();
            timer->stop();
        }
    });
    timer->start(5);
}

class LatticePanelHost : public testing::Test {
  protected:
    FakeWindow window;
    CLatticePanel panel{window, window};

    QSlider& Slider() { return Find<QSlider>(panel, "probabilitySlider"); }
    QLineEdit& Field() { return Find<QLineEdit>(panel, "probabilityField"); }
    QComboBox& Colouring() { return Find<QComboBox>(panel, "colouring"); }
    QString Figures() { return Find<QLabel>(panel, "figures").text(); }
    // The lattice a new one at `params` drawn from `seed` would be.
    static std::vector<std::int32_t> DrawnFrom(std::uint32_t seed, LatticeParams params) {
        FakeShell twin;
        twin.seed = seed - 1;  // its clock gives the next one
        twin.Accept(params);
        return Values(*twin.state.lattice);
    }
};

TEST_F(LatticePanelHost, SliderDrawsTheLatestPFromThePresentSeed) {
    window.Accept(test::kSpanning);
    window.OnPath();
    const std::uint32_t seed = window.Seed();
    const int shows = window.shows;
    // Positions passed on the way are dropped: one lattice, at the last.
    Slider().setValue(300);
    Slider().setValue(450);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.state.probability == 0.45; }));
    Idle();
    EXPECT_EQ(window.shows, shows + 1);
    EXPECT_EQ(window.Seed(), seed);
    EXPECT_FALSE(window.Flags().path);
    EXPECT_EQ(window.state.path, nullptr);
    EXPECT_EQ(Values(*window.state.lattice), DrawnFrom(seed, {60, 60, 0.45}));
    EXPECT_EQ(Field().text(), QStringLiteral("0.45"));
}

TEST_F(LatticePanelHost, FieldDrawsWhatItTakesAndRefusesTheRest) {
    window.Accept(test::kSpanning);
    const std::uint32_t seed = window.Seed();
    const int shows = window.shows;
    QString warning;
    AcceptNextMessageBox(warning);
    Field().setText(QStringLiteral("0,6"));
    QTest::keyClick(&Field(), Qt::Key_Return);
    EXPECT_EQ(warning.toStdString(), std::string(CheckProbability("0,6").message));
    Idle();
    EXPECT_EQ(window.shows, shows);
    EXPECT_EQ(window.state.probability, test::kSpanning.probability);

    Field().setText(QStringLiteral(" 0.6125 "));
    QTest::keyClick(&Field(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.state.probability == 0.6125; }));
    EXPECT_EQ(Slider().value(), 613);
    EXPECT_EQ(window.shows, shows + 1);
    EXPECT_EQ(Values(*window.state.lattice), DrawnFrom(seed, {60, 60, 0.6125}));
}

TEST_F(LatticePanelHost, WaitsWhileTheHostIsBusyThenDrawsOnlyTheLatestP) {
    window.Accept(test::kSpanning);
    const std::uint32_t seed = window.Seed();
    const int shows = window.shows;
    window.busy = true;
    Slider().setValue(300);
    Idle();
    Slider().setValue(500);
    Idle();
    // Nothing may touch the state while the host works on it.
    EXPECT_EQ(window.shows, shows);
    EXPECT_EQ(window.state.probability, test::kSpanning.probability);

    window.busy = false;
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.state.probability == 0.5; }));
    Idle();
    EXPECT_EQ(window.shows, shows + 1);
    EXPECT_EQ(Values(*window.state.lattice), DrawnFrom(seed, {60, 60, 0.5}));
}

TEST_F(LatticePanelHost, WithoutALatticePAsksForNothing) {
    Slider().setValue(300);
    Field().setText(QStringLiteral("0.7"));
    QTest::keyClick(&Field(), Qt::Key_Return);
    Idle();
    EXPECT_EQ(window.state.lattice, nullptr);
    EXPECT_EQ(window.shows, 0);
    EXPECT_TRUE(window.messages.empty());
}

TEST_F(LatticePanelHost, ColouringChoiceReachesTheHost) {
    // Made over a plain host, the panel asks nothing of it.
    EXPECT_EQ(Colouring().currentIndex(), 0);
    EXPECT_TRUE(window.calmAsked.empty());
    Colouring().setCurrentIndex(1);
    Colouring().setCurrentIndex(0);
    EXPECT_EQ(window.calmAsked, (std::vector<bool>{true, false}));
    EXPECT_EQ(window.shows, 0);  // the host shows its picture anew, not the panel
}

TEST(LatticePanelOverACalmHost, ShowsTheHostsColouring) {
    FakeWindow window;
    window.calm = true;
    CLatticePanel panel(window, window);
    EXPECT_EQ(Find<QComboBox>(panel, "colouring").currentIndex(), 1);
    EXPECT_TRUE(window.calmAsked.empty());
}

// Over a calm host the legend's calm scale waits for a lattice to number it, then shows.
TEST(LatticePanelOverACalmHost, LegendShowsTheCalmScaleOnceThereIsALattice) {
    FakeWindow window;
    window.calm = true;
    CLatticePanel panel(window, window);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    EXPECT_FALSE(Find<QLabel>(panel, "calm-scale").isVisible());
    window.Accept(test::kSpanning);
    EXPECT_TRUE(Find<QLabel>(panel, "calm-scale").isVisible());
}

// The key to the colours: a swatch and a name for each layer over the clusters; the calm scale,
// numbered for the present lattice, and the calm largest cluster only while calm is on.
TEST_F(LatticePanelHost, LegendNamesTheLayersAndShowsTheCalmScaleWhileCalmIsOn) {
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    window.Accept(test::kSpanning);
    auto& legend = Find<QGroupBox>(panel, "legend");
    EXPECT_EQ(legend.title(), QStringLiteral("Обозначения"));
    const auto shown = [&legend] {
        QStringList texts;
        for (const QLabel* label : legend.findChildren<QLabel*>()) {
            if (label->isVisible() && !label->text().isEmpty()) {
                texts << label->text();
            }
        }
        return texts;
    };
    const auto rgb = [](std::uint32_t word) {
        return qRgb(int(word & 0xFF), int((word >> 8) & 0xFF), int((word >> 16) & 0xFF));
    };
    const auto pixel = [&legend](const char* name, int x) {
        return legend.findChild<QLabel*>(QString::fromLatin1(name))->pixmap().toImage().pixel(x, 7);
    };
    struct Swatch {
        const char* name;
        std::uint32_t word;
        const char* text;
    };
    const Swatch swatches[] = {{"swatch-path", kPathColour, "путь"},
                               {"swatch-displacement", kDisplacedColour, "вытеснение"},
                               {"swatch-largest", kMaxClusterColour, "наибольший кластер"}};
    for (const Swatch& sw : swatches) {
        EXPECT_TRUE(Find<QLabel>(panel, sw.name).isVisible()) << sw.name;
        EXPECT_EQ(pixel(sw.name, 7), rgb(sw.word)) << sw.name;
        EXPECT_TRUE(shown().contains(QString::fromUtf8(sw.text))) << sw.text;
    }
    EXPECT_FALSE(Find<QLabel>(panel, "calm-scale").isVisible());
    EXPECT_FALSE(Find<QLabel>(panel, "swatch-calm-largest").isVisible());

    Colouring().setCurrentIndex(1);
    EXPECT_TRUE(Find<QLabel>(panel, "calm-scale").isVisible());
    for (const int x : {1, CColourLegend::kScaleWidth / 2, CColourLegend::kScaleWidth - 2}) {
        EXPECT_EQ(pixel("calm-scale", x),
                  rgb(CalmScaleColour(double(x) / (CColourLegend::kScaleWidth - 1))))
            << x;
    }
    EXPECT_EQ(pixel("swatch-calm-largest", 7), rgb(kCalmLargestColour));
    // 60 × 60 cells: the scale's middle is a cluster of √3600 cells.
    QStringList texts = shown();
    for (const char* text : {"1", "60", "3600", "наибольший кластер в спокойных цветах"}) {
        EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text;
    }
    window.Accept({80, 40, 0.2});
    texts = shown();
    EXPECT_TRUE(texts.contains(QStringLiteral("57")) && texts.contains(QStringLiteral("3200")))
        << texts.join(QLatin1Char('|')).toStdString();

    Colouring().setCurrentIndex(0);
    EXPECT_FALSE(Find<QLabel>(panel, "calm-scale").isVisible());
    EXPECT_TRUE(Find<QLabel>(panel, "swatch-path").isVisible());
}

TEST_F(LatticePanelHost, FiguresAndPFollowEachNewPicture) {
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    EXPECT_FALSE(Figures().contains(QStringLiteral("60 × 60")));
    window.Accept(test::kSpanning);
    EXPECT_TRUE(Figures().contains(QStringLiteral("60 × 60")));
    EXPECT_TRUE(Figures().contains(QString::number(window.Seed())));
    EXPECT_EQ(Slider().value(), 750);
    EXPECT_EQ(Field().text(), QStringLiteral("0.75"));

    window.Accept({80, 40, 0.2});
    EXPECT_TRUE(Figures().contains(QStringLiteral("80 × 40")));
    EXPECT_FALSE(Figures().contains(QStringLiteral("60 × 60")));
    EXPECT_TRUE(Figures().contains(QString::number(window.Seed())));
    EXPECT_EQ(Slider().value(), 200);
    EXPECT_EQ(Field().text(), QStringLiteral("0.2"));
}

TEST_F(LatticePanelHost, ReplayFollowsTheDisplacementAndEndsWithANewLattice) {
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    window.Accept(test::kSpanning);
    EXPECT_EQ(panel.Frames(), 0u);
    EXPECT_FALSE(Find<QPushButton>(panel, "play").isEnabled());
    window.OnDisplacement();
    ASSERT_GT(panel.Frames(), 1u);
    EXPECT_TRUE(Find<QPushButton>(panel, "play").isEnabled());
    QTest::mouseClick(&Find<QPushButton>(panel, "step"), Qt::LeftButton);
    EXPECT_EQ(panel.Frame(), 1u);

    window.OnLatticeInit();
    EXPECT_EQ(panel.Frames(), 0u);
    EXPECT_EQ(panel.Frame(), 0u);
    EXPECT_FALSE(Find<QPushButton>(panel, "play").isEnabled());
}

}  // namespace
}  // namespace feldorin
