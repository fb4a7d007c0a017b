// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/lattice_panel.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QVBoxLayout>
#include <QWindow>
#include <cmath>
#include <new>

#include "model/core/cancellation.h"
#include "picture/calm_colours.h"
#include "picture/replay_frame.h"
#include "shell/colour_legend.h"
#include "shell/curve_plot_dlg.h"
#include "shell/panel_host.h"
#include "shell/rules/lattice_commands.h"
#include "shell/rules/lattice_params.h"
#include "shell/rules/panel_figures.h"
#include "shell/rules/panel_geometry.h"

using namespace feldorin;

namespace {

// Builds the tool window's controls and turns their events into lattice commands, figure tables
// and replay frames. A P from the slider or the field is parked in m_pendingP and sent on by a
// timer; picture changes reported by the host come back through OnPictureChanged, which syncs the
// controls and drops cached replays and colours once PresentSource differs. Figures and replays
// are cached beside the state they came from and are computed through the host's RunPanelWork.
// ShowFrame composes one replay frame at one pixel a cell, and PreviewImage scales it for the
// view. The widgets must exist before the host's callback is registered.
QString Text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The replay view's side, in pixels; the frame is shown in it at whole device pixels a cell.
constexpr int kViewSide = 300;
// The host asked again for the figures while it is busy.
constexpr int kBusyRetryMs = 20;
// Handed to the frame composers for the fourth byte of an RGBX8888 pixel: in a little-endian
// 32-bit word that is the top byte, and Qt expects it to be 0xFF.
constexpr std::uint32_t kOpaque = 0xFF000000u;
// The speed control: frames per tick from 1 to 10^kSpeedDecades.
constexpr int kSpeedSteps = 100;
constexpr double kSpeedDecades = 5.0;

PanelRect ToPanelRect(const QRect& r) {
    return {r.x(), r.y(), r.width(), r.height()};
}

// `frame` (width × height cells) as the view shows it: each cell a cellPixels square, every
// cellStep-th cell of a line.
QImage PreviewImage(const QImage& frame, const PreviewScale& scale) {
    QImage preview(int(scale.width), int(scale.height), QImage::Format_RGBX8888);
    // QImage is null when its size is empty or its memory cannot be had; the view then stays
    // black.
    if (preview.isNull()) {
        return preview;
    }
    for (std::uint32_t py = 0; py < scale.height; ++py) {
        const int y = int(py / scale.cellPixels * scale.cellStep);
        const auto* from = reinterpret_cast<const std::uint32_t*>(frame.constScanLine(y));
        auto* to = reinterpret_cast<std::uint32_t*>(preview.scanLine(int(py)));
        for (std::uint32_t px = 0; px < scale.width; ++px) {
            to[px] = from[px / scale.cellPixels * scale.cellStep];
        }
    }
    return preview;
}

}  // namespace

// The replay's view: black, the frame centred in it on whole device pixels, drawn pixel for pixel
// as the window draws its picture, so that no cell is smoothed or uneven.
class CReplayView : public QWidget {
  public:
    explicit CReplayView(QWidget* parent) : QWidget(parent) {
        setFixedSize(kViewSide, kViewSide);
        // Qt no longer clears the background before painting, so paintEvent has to fill the whole
        // rectangle itself.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setObjectName(QStringLiteral("replayView"));
    }
    // The picture in device pixels; null for none.
    void SetPicture(QImage picture) {
        m_picture = std::move(picture);
        update();
    }
    // The fixed side is in logical pixels; on a screen with ratio 1.25 it covers 300 * 1.25 = 375
    // device pixels. ShowFrame fits the preview to this number.
    int DeviceSide() const { return qRound(kViewSide * devicePixelRatioF()); }
    QRect PictureRect() const {
        if (m_picture.isNull()) {
            return {};
        }
        // Centred in device pixels with integer division, so the corner falls on a whole pixel: a
        // side of 375 and a picture 300 wide give x = 37.
        const int side = DeviceSide();
        return {(side - m_picture.width()) / 2, (side - m_picture.height()) / 2, m_picture.width(),
                m_picture.height()};
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        if (m_picture.isNull()) {
            return;
        }
        const qreal ratio = devicePixelRatioF();
        // With the screen's own ratio set on it, one picture pixel covers one device pixel. The
        // painter works in logical units, hence the division of the corner by the same ratio
        // below. It is set at each paint because the ratio can change when the panel moves to
        // another screen.
        m_picture.setDevicePixelRatio(ratio);
        const QRect at = PictureRect();
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(QPointF(at.x() / ratio, at.y() / ratio), m_picture);
    }

  private:
    QImage m_picture;
};

// Build comes first because the timers' slots and OnPictureChanged use the widgets it makes. The
// closing OnPictureChanged takes over the present P and source; the panel is still hidden, so no
// figures are computed yet.
CLatticePanel::CLatticePanel(CLatticeCommands& commands, CPanelHost& host, QWidget* parent)
    : QWidget(parent, Qt::Tool), m_commands(commands), m_host(host) {
    setWindowTitle(QStringLiteral("Панель"));
    Build();
    m_applyTimer.setSingleShot(true);
    connect(&m_applyTimer, &QTimer::timeout, this, &CLatticePanel::ApplyPending);
    m_playTimer.setInterval(kTickMs);
    connect(&m_playTimer, &QTimer::timeout, this, &CLatticePanel::OnTick);
    m_figuresTimer.setSingleShot(true);
    connect(&m_figuresTimer, &QTimer::timeout, this, [this] {
        // A panel hidden during the wait needs no retry, since showEvent asks for the figures
        // again.
        if (isVisible()) {
            UpdateFigures();
        }
    });
    m_host.WatchPicture(*this, [this] { OnPictureChanged(); });
    OnPictureChanged();
}

// Installs the panel's own outer layout, so it may be called just once, from Build. The controls
// go into the returned widget's layout rather than the panel's, which lets them scroll.
QWidget* CLatticePanel::ScrolledContent() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setObjectName(QStringLiteral("scroll"));
    outer->addWidget(scroll);
    m_pContent = new QWidget(scroll);
    scroll->setWidget(m_pContent);
    return m_pContent;
}

void CLatticePanel::Build() {
    auto* layout = new QVBoxLayout(ScrolledContent());

    auto* pBox = new QGroupBox(QStringLiteral("Вероятность P"), this);
    auto* pRow = new QHBoxLayout(pBox);
    m_pSlider = new QSlider(Qt::Horizontal, pBox);
    m_pSlider->setRange(0, kSliderSteps);
    m_pSlider->setSingleStep(1);
    m_pSlider->setPageStep(10);
    m_pField = new QLineEdit(pBox);
    m_pField->setMaxLength(static_cast<int>(kMaxFieldLength));
    m_pField->setFixedWidth(90);
    m_pSlider->setObjectName(QStringLiteral("probabilitySlider"));
    m_pField->setObjectName(QStringLiteral("probabilityField"));
    pRow->addWidget(m_pSlider, 1);
    pRow->addWidget(m_pField);
    layout->addWidget(pBox);
    connect(m_pSlider, &QSlider::valueChanged, this, &CLatticePanel::OnSlider);
    connect(m_pField, &QLineEdit::returnPressed, this, &CLatticePanel::OnField);

    auto* colourRow = new QFormLayout;
    m_pColouring = new QComboBox(this);
    m_pColouring->addItem(QStringLiteral("цвета программы"));
    m_pColouring->addItem(QStringLiteral("спокойные: по размеру кластера"));
    m_pColouring->setObjectName(QStringLiteral("colouring"));
    // Set before the signal is connected, so taking over the host's present choice does not run
    // OnColouring.
    m_pColouring->setCurrentIndex(m_host.CalmColours() ? 1 : 0);
    colourRow->addRow(QStringLiteral("Цвета"), m_pColouring);
    layout->addLayout(colourRow);
    connect(m_pColouring, &QComboBox::currentIndexChanged, this, &CLatticePanel::OnColouring);
    m_pLegend = new CColourLegend(this);
    layout->addWidget(m_pLegend);

    auto* figuresBox = new QGroupBox(QStringLiteral("Величины"), this);
    auto* figuresLayout = new QVBoxLayout(figuresBox);
    m_pFigures = new QLabel(figuresBox);
    m_pFigures->setTextFormat(Qt::RichText);
    m_pFigures->setObjectName(QStringLiteral("figures"));
    figuresLayout->addWidget(m_pFigures);
    layout->addWidget(figuresBox);

    auto* replayBox = new QGroupBox(QStringLiteral("Шаг за шагом"), this);
    auto* replayLayout = new QVBoxLayout(replayBox);
    m_pReplayKind = new QComboBox(replayBox);
    m_pReplayKind->addItem(QStringLiteral("вытеснение"));
    m_pReplayKind->addItem(QStringLiteral("волна пути"));
    m_pReplayKind->setObjectName(QStringLiteral("replayKind"));
    replayLayout->addWidget(m_pReplayKind);
    connect(m_pReplayKind, &QComboBox::currentIndexChanged, this, &CLatticePanel::OnReplayKind);
    auto* buttons = new QHBoxLayout;
    m_pPlay = new QPushButton(QStringLiteral("Пуск"), replayBox);
    m_pPause = new QPushButton(QStringLiteral("Пауза"), replayBox);
    m_pStep = new QPushButton(QStringLiteral("Шаг"), replayBox);
    m_pRewind = new QPushButton(QStringLiteral("В начало"), replayBox);
    m_pPlay->setObjectName(QStringLiteral("play"));
    m_pPause->setObjectName(QStringLiteral("pause"));
    m_pStep->setObjectName(QStringLiteral("step"));
    m_pRewind->setObjectName(QStringLiteral("rewind"));
    for (QPushButton* b : {m_pPlay, m_pPause, m_pStep, m_pRewind}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    replayLayout->addLayout(buttons);
    connect(m_pPlay, &QPushButton::clicked, this, &CLatticePanel::OnPlay);
    connect(m_pPause, &QPushButton::clicked, this, &CLatticePanel::OnPause);
    connect(m_pStep, &QPushButton::clicked, this, &CLatticePanel::OnStep);
    connect(m_pRewind, &QPushButton::clicked, this, &CLatticePanel::OnRewind);
    auto* speedRow = new QFormLayout;
    m_pSpeed = new QSlider(Qt::Horizontal, replayBox);
    m_pSpeed->setRange(0, kSpeedSteps);
    // Starts at step 40 of 100, which Speed turns into 10^2 = 100 frames a tick.
    m_pSpeed->setValue(kSpeedSteps * 2 / 5);
    m_pSpeed->setObjectName(QStringLiteral("speed"));
    speedRow->addRow(QStringLiteral("Скорость"), m_pSpeed);
    replayLayout->addLayout(speedRow);
    m_pView = new CReplayView(replayBox);
    replayLayout->addWidget(m_pView, 0, Qt::AlignHCenter);
    m_pFrameLabel = new QLabel(replayBox);
    replayLayout->addWidget(m_pFrameLabel);
    layout->addWidget(replayBox);

    m_pCurve = new QPushButton(QStringLiteral("Кривая..."), this);
    m_pCurve->setObjectName(QStringLiteral("curve"));
    m_pCurve->setAutoDefault(false);
    m_pCurve->setEnabled(FELDORIN_HAVE_CHARTS != 0);
    m_pCurve->setToolTip(FELDORIN_HAVE_CHARTS != 0
                             ? QStringLiteral("Доля образцов с пересекающим кластером против P")
                             : QStringLiteral("Программа собрана без Qt Charts"));
    layout->addWidget(m_pCurve);
    connect(m_pCurve, &QPushButton::clicked, this, &CLatticePanel::OpenCurvePlot);
    // Takes up spare height, so the groups stay together at the top when the panel is taller than
    // its contents.
    layout->addStretch(1);
}

// One plot window is made on the first call and used again afterwards. It is a child of the panel,
// which therefore deletes it.
void CLatticePanel::OpenCurvePlot() {
    if (m_pCurvePlot == nullptr) {
        m_pCurvePlot = new CCurvePlotDlg(this);
    }
    m_pCurvePlot->show();
    m_pCurvePlot->raise();
    m_pCurvePlot->activateWindow();
}

// Measures m_pContent and not the panel, because the scroll area's own size hint does not tell how
// much its contents need. Before the first show the decoration counts as zero, so the result is
// then too small by the window manager's frame.
QSize CLatticePanel::WantedFrameSize(const QRect& screen) const {
    // The window manager's frame, known once the panel has been shown.
    const QSize decoration = isVisible() ? frameGeometry().size() - size() : QSize(0, 0);
    QSize wanted = m_pContent->sizeHint() + decoration;
    // Contents taller than the screen will get a vertical scroll bar. Its width is added here, as
    // it would otherwise cover part of the contents' width and call for a horizontal bar too.
    if (wanted.height() > screen.height()) {
        wanted.rwidth() += style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    }
    return wanted;
}

// Takes a rectangle that includes the window manager's frame. move() places the frame's corner but
// resize() sets the inner size, so the decoration is taken off the size alone.
void CLatticePanel::SetFrameGeometry(const QRect& frame) {
    const QSize decoration = isVisible() ? frameGeometry().size() - size() : QSize(0, 0);
    move(frame.topLeft());
    resize(frame.size() - decoration);
}

// Fits the panel twice: first with no decoration known, so that it appears in about the right
// place, then through a forced Refit once it is shown. A null screen falls back to the primary
// one.
void CLatticePanel::ShowBeside(const QRect& windowFrame, QScreen* screen) {
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    const QRect area = screen->availableGeometry();
    m_fittedSize = WantedFrameSize(area);
    const PanelRect placed =
        PlacePanel(ToPanelRect(windowFrame), {0, 0, m_fittedSize.width(), m_fittedSize.height()},
                   ToPanelRect(area));
    SetFrameGeometry({placed.x, placed.y, placed.width, placed.height});
    show();
    raise();
    // Shown, the panel may have a window manager's frame to allow for.
    Refit(true);
}

void CLatticePanel::Refit(bool force) {
    if (!isVisible() || screen() == nullptr) {
        return;
    }
    // The contents' size once the layouts have taken in what just changed in them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QRect area = screen()->availableGeometry();
    const QSize wanted = WantedFrameSize(area);
    // The comparison is with the last size wanted, not with the panel's present size. A panel the
    // user has resized or moved is thus left alone until its contents need a different size.
    if (!force && wanted == m_fittedSize) {
        return;
    }
    const QRect frame = frameGeometry();
    m_fittedSize = wanted;
    // Starts from the panel's present corner, so a refit moves it just as far as KeepOnScreen
    // requires.
    const PanelRect kept =
        KeepOnScreen({frame.x(), frame.y(), wanted.width(), wanted.height()}, ToPanelRect(area));
    SetFrameGeometry({kept.x, kept.y, kept.width, kept.height});
}

void CLatticePanel::OnScreenChanged(QScreen* screen) {
    // Drops the connection to the former screen, whose area changes would otherwise go on
    // refitting a panel that has left it.
    if (m_pWatchedScreen != nullptr) {
        disconnect(m_pWatchedScreen, nullptr, this, nullptr);
    }
    m_pWatchedScreen = screen;
    if (screen != nullptr) {
        connect(screen, &QScreen::availableGeometryChanged, this, [this] { Refit(true); });
    }
    Refit(true);
}

// The pointers serve as identities and are not followed. A freed address can be used again by a
// new object, so the number of operations, the seed and P are compared as well.
CLatticePanel::Source CLatticePanel::PresentSource() const {
    const SimulationState& s = m_commands.State();
    return {s.lattice.get(),         s.path.get(),      s.displacement.get(),
            m_commands.Ops().size(), m_commands.Seed(), s.probability};
}

void CLatticePanel::OnPictureChanged() {
    const SimulationState& s = m_commands.State();
    // While a P is still waiting, the controls keep what the user asked for instead of jumping
    // back to the old lattice's P.
    if (!m_pendingP && s.lattice) {
        // Without the block, setValue would run OnSlider and ask for a new lattice at the rounded
        // P: 0.5927 puts the slider at 593, which means 0.593.
        const QSignalBlocker block(m_pSlider);
        m_pSlider->setValue(static_cast<int>(std::lround(s.probability * kSliderSteps)));
        m_pField->setText(QString::fromStdString(FormatProbability(s.probability)));
    }
    UpdateLegend();
    const Source source = PresentSource();
    // A picture redrawn from the same source, for instance in other colours, keeps its replays and
    // the frame reached. A new source goes back to frame 0 and stops the clock, since the old
    // frame number means nothing for it.
    if (!(source == m_source)) {
        m_source = source;
        m_invasion.reset();
        m_pathWave.reset();
        m_calmColours.reset();
        m_playTimer.stop();
        m_nFrame = 0;
    }
    // The figures cost a pass over the lattice: not worth it for a panel nobody sees, and worked
    // out once for each state.
    if (isVisible()) {
        UpdateFigures();
        ShowFrame(m_nFrame);
    }
}

void CLatticePanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A null watched screen marks the first show, when the native window handle has come into
    // being and can be connected to.
    if (m_pWatchedScreen == nullptr && windowHandle() != nullptr) {
        connect(windowHandle(), &QWindow::screenChanged, this, &CLatticePanel::OnScreenChanged);
        OnScreenChanged(windowHandle()->screen());
    }
    UpdateFigures();
    ShowFrame(m_nFrame);
}

// Each move overwrites m_pendingP, and a zero timer applies it once control is back in the event
// loop, so several quick moves can end in one command. Value 427 gives P = 0.427. A timer already
// running is left alone: it may be ApplyPending's wait for a busy host, and it will pick up the
// newest P.
void CLatticePanel::OnSlider(int value) {
    const double p = static_cast<double>(value) / kSliderSteps;
    m_pField->setText(QString::fromStdString(FormatProbability(p)));
    m_pendingP = p;
    if (!m_applyTimer.isActive()) {
        m_applyTimer.start(0);
    }
}

void CLatticePanel::OnField() {
    const QByteArray text = m_pField->text().toUtf8();
    const ProbabilityCheck check = CheckProbability({text.constData(), std::size_t(text.size())});
    // Refused text stays in the field, selected for retyping, and an earlier pending P is not
    // touched.
    if (!check.accepted) {
        QMessageBox::warning(this, QCoreApplication::applicationName(), Text(check.message));
        m_pField->setFocus();
        m_pField->selectAll();
        return;
    }
    {
        // The slider shows the nearest step, but the exact P is what counts. Unblocked, OnSlider
        // would replace a typed 0.5926 with 0.593 in both the field and m_pendingP.
        const QSignalBlocker block(m_pSlider);
        m_pSlider->setValue(static_cast<int>(std::lround(check.value * kSliderSteps)));
    }
    m_pendingP = check.value;
    if (!m_applyTimer.isActive()) {
        m_applyTimer.start(0);
    }
}

void CLatticePanel::ApplyPending() {
    if (!m_pendingP) {
        return;
    }
    if (m_host.Busy()) {
        m_applyTimer.start(20);  // the window is working: ask again, with the latest P by then
        return;
    }
    const double p = *m_pendingP;
    // Cleared before the command runs, so that a picture change reported during it can update the
    // slider and field, and a P asked for meanwhile is not wiped out afterwards. With no lattice
    // the P is simply dropped.
    m_pendingP.reset();
    if (m_commands.State().lattice) {
        m_commands.OnProbability(p);
    }
}

void CLatticePanel::OnColouring(int index) {
    m_host.SetCalmColours(index == 1);
    UpdateLegend();
}

void CLatticePanel::UpdateLegend() {
    const SimulationState& s = m_commands.State();
    m_pLegend->SetColouring(m_host.CalmColours(), s.lattice ? s.lattice->Size() : 0);
}

// m_replay and the combo box must agree, so a refused choice is put back with signals blocked, or
// this slot would be entered again. An accepted one shows frame 0 of a replay made earlier, or the
// prompt to make it; the other kind's replay stays cached.
void CLatticePanel::OnReplayKind(int index) {
    if (m_host.Busy()) {
        // The replays are the host's work's meanwhile: the choice waits for it.
        const QSignalBlocker block(m_pReplayKind);
        m_pReplayKind->setCurrentIndex(m_replay == Replay::PathWave ? 1 : 0);
        return;
    }
    m_replay = index == 1 ? Replay::PathWave : Replay::Invasion;
    m_playTimer.stop();
    ShowFrame(0);
}

// Returns null when there is no inlet or memory runs out. A failed attempt leaves m_invasion
// empty, so the next call tries again. The pointer goes into the cache and holds until m_invasion
// is reset. The inlet check comes before the displacement is dereferenced.
const InvasionReplay* CLatticePanel::Invasion() {
    const std::optional<Cell> inlet = m_commands.DisplacementInlet();
    if (!inlet) {
        return nullptr;
    }
    if (!m_invasion) {
        try {
            m_invasion = ReplayInvasion(*m_commands.State().displacement, *inlet);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
    return &*m_invasion;
}

const PathWaveReplay* CLatticePanel::PathWave() {
    const SimulationState& s = m_commands.State();
    // The size test also guards the index below: Size() - 1 on an empty path would wrap round to a
    // huge number.
    if (!s.path || !m_commands.Flags().path || s.path->Size() == 0) {
        return nullptr;
    }
    if (!m_pathWave) {
        try {
            m_pathWave = ReplayPathWave(*s.lattice, s.maxLabel, (*s.path)[s.path->Size() - 1]);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
    return &*m_pathWave;
}

// The pointer leads into m_calmColours and is good until that is reset. An empty result is cached
// too, and is reported as null.
const std::uint32_t* CLatticePanel::FrameColours() {
    if (!m_host.CalmColours()) {
        return nullptr;
    }
    if (!m_calmColours) {
        try {
            m_calmColours = CalmColours(m_commands.State());
        } catch (const std::bad_alloc&) {
            return nullptr;  // as the window does: the labels' own colours
        }
    }
    return m_calmColours->empty() ? nullptr : m_calmColours->data();
}

// Repeats the conditions of Invasion() and PathWave() without building anything, so ShowFrame can
// ask it cheaply. A condition changed there has to be changed here as well, because ShowFrame
// dereferences their results on the strength of this answer.
bool CLatticePanel::CanReplay() const {
    if (m_replay == Replay::Invasion) {
        return m_commands.DisplacementInlet().has_value();
    }
    const SimulationState& s = m_commands.State();
    return s.path && m_commands.Flags().path && s.path->Size() != 0;
}

bool CLatticePanel::ReplayMade() const {
    return m_replay == Replay::Invasion ? m_invasion.has_value() : m_pathWave.has_value();
}

// The code after RunPanelWork reads the caches at once, so it counts on the work having ended or
// thrown by then. Running out of memory does not arrive as an exception: Invasion() and PathWave()
// catch it, and ReplayMade() still being false is the sign of it.
bool CLatticePanel::MakeReplay() {
    if (m_host.Busy() || !CanReplay()) {
        return false;
    }
    if (ReplayMade()) {
        return true;
    }
    const bool calm = m_host.CalmColours();
    try {
        m_host.RunPanelWork([this, calm] {
            if (m_replay == Replay::Invasion) {
                Invasion();
            } else {
                PathWave();
            }
            // The frames' colours too, a pass over the lattice of their own.
            if (calm && !m_calmColours) {
                // Caught separately, so a shortage of memory for the colours does not lose a
                // replay that has already been made.
                try {
                    m_calmColours = CalmColours(m_commands.State());
                } catch (const std::bad_alloc&) {
                    // the labels' own colours then, as FrameColours gives them
                }
            }
            // Made after an Esc, it is not wanted.
            ThrowIfCancelled();
        });
    } catch (const OperationCancelled&) {
        // Drops both replays whichever was being made; colours already worked out stay, as they
        // still match the state.
        m_invasion.reset();
        m_pathWave.reset();
        m_pFrameLabel->setText(QStringLiteral("Подготовка кадров прервана."));
        return false;
    }
    if (!ReplayMade()) {
        m_pFrameLabel->setText(QStringLiteral("Недостаточно памяти для кадров."));
        return false;
    }
    return true;
}

// Builds a missing replay directly in this call, not as the host's work. OnPlay therefore calls
// MakeReplay first, and ShowFrame checks ReplayMade.
std::size_t CLatticePanel::Frames() {
    if (m_replay == Replay::Invasion) {
        const InvasionReplay* r = Invasion();
        return r != nullptr ? InvasionFrames(*r) : 0;
    }
    const PathWaveReplay* w = PathWave();
    return w != nullptr ? PathWaveFrames(*w) : 0;
}

// The scale is logarithmic: position 0 gives 1 frame a tick, 50 gives 10^2.5, rounded to 316, and
// 100 gives 100000. The result is at least 1, so a tick moves the replay on until its end.
std::size_t CLatticePanel::Speed() const {
    return static_cast<std::size_t>(
        std::lround(std::pow(10.0, kSpeedDecades * m_pSpeed->value() / kSpeedSteps)));
}

void CLatticePanel::OnPlay() {
    if (!MakeReplay() || Frames() == 0) {
        return;
    }
    // Starts over when nothing is on show or the last frame has been reached; otherwise play goes
    // on from where it was paused.
    if (m_frameImage.isNull() || m_nFrame + 1 >= Frames()) {
        ShowFrame(0);
    }
    m_playTimer.start();
}

void CLatticePanel::OnPause() {
    m_playTimer.stop();
}

void CLatticePanel::OnStep() {
    m_playTimer.stop();
    if (!MakeReplay()) {
        return;
    }
    // Past the last frame this shows the last one again, as ShowFrame limits the number.
    ShowFrame(m_nFrame + 1);
}

void CLatticePanel::OnRewind() {
    m_playTimer.stop();
    if (!MakeReplay()) {
        return;
    }
    ShowFrame(0);
}

void CLatticePanel::OnTick() {
    if (m_host.Busy()) {
        return;  // the state is the host's work's: the replay waits for it
    }
    const std::size_t frames = Frames();
    // ShowFrame cuts the number to the last frame. At frame 200 of 250 with speed 100, the sum 300
    // becomes 249, and the test below then stops the clock.
    ShowFrame(m_nFrame + Speed());
    if (m_nFrame + 1 >= frames) {
        m_playTimer.stop();
    }
}

// Ends in one of three ways: nothing to replay, a replay possible but not yet made, or a composed
// frame. The first two empty the view and go back to frame 0. It also sets whether the four
// buttons can be pressed, so it has to run after a change of state even when no frame is shown.
void CLatticePanel::ShowFrame(std::size_t frame) {
    const SimulationState& s = m_commands.State();
    const bool any = CanReplay() && s.lattice;
    for (QPushButton* b : {m_pPlay, m_pPause, m_pStep, m_pRewind}) {
        b->setEnabled(any);
    }
    // ReplayMade is asked before Frames(), which would otherwise build the replay here and hold up
    // the window.
    const std::size_t frames = any && ReplayMade() ? Frames() : 0;
    if (any && frames == 0) {
        // Made when a button asks for it: a large lattice's replay is long work.
        m_nFrame = 0;
        m_frameImage = QImage();
        m_pView->SetPicture({});
        m_pFrameLabel->setText(QStringLiteral("Кадры покажут «Пуск», «Шаг» и «В начало»."));
        return;
    }
    if (!any) {
        m_nFrame = 0;
        m_frameImage = QImage();
        m_pView->SetPicture({});
        m_pFrameLabel->setText(m_replay == Replay::Invasion
                                   ? QStringLiteral("Вытеснения ещё не было.")
                                   : QStringLiteral("Путь не показан."));
        return;
    }
    // Both early returns are behind us, so frames is at least 1 and the subtraction cannot wrap.
    m_nFrame = std::min(frame, frames - 1);
    const Matrix& lattice = *s.lattice;
    // The image is as wide as the lattice has rows and as high as it has columns, so one image
    // line runs through the row index. The buffer is kept from frame to frame while these sizes
    // hold.
    if (m_frameImage.width() != int(lattice.rows) || m_frameImage.height() != int(lattice.cols)) {
        m_frameImage = QImage(int(lattice.rows), int(lattice.cols), QImage::Format_RGBX8888);
    }
    if (m_frameImage.isNull()) {
        m_pFrameLabel->setText(QStringLiteral("Недостаточно памяти для кадра."));
        return;
    }
    // bits() detaches shared data, so a copy taken earlier through FrameImage() keeps the frame it
    // had.
    auto* pixels = reinterpret_cast<std::uint32_t*>(m_frameImage.bits());
    // The composers count the stride in pixels while Qt gives it in bytes: a line of 400 bytes is
    // a stride of 100.
    const std::size_t stride = std::size_t(m_frameImage.bytesPerLine()) / sizeof(std::uint32_t);
    const std::uint32_t* colours = FrameColours();
    if (m_replay == Replay::Invasion) {
        // Invasion() cannot be null here: a frame count above zero means that the inlet exists and
        // the replay is cached. The same holds for PathWave() in the other branch.
        ComposeInvasionFrame(s, m_commands.Flags(), *Invasion(), m_nFrame, pixels, stride, kOpaque,
                             colours);
    } else {
        ComposePathWaveFrame(s, m_commands.Flags(), *PathWave(), m_nFrame, pixels, stride, kOpaque,
                             colours);
    }
    // Fitted to device pixels and not to the logical side, so that cells stay whole squares on
    // scaled screens.
    m_pView->SetPicture(
        PreviewImage(m_frameImage,
                     FitPreview(lattice.rows, lattice.cols, std::uint32_t(m_pView->DeviceSide()))));
    m_pFrameLabel->setText(QStringLiteral("Кадр %1 из %2").arg(m_nFrame + 1).arg(frames));
}

QRect CLatticePanel::PreviewRect() const {
    return m_pView->PictureRect();
}

PanelFigures CLatticePanel::PresentFigures() const {
    const SimulationState& s = m_commands.State();
    PanelFigures figures = ComputeFigures(s, m_commands.Seed(), m_commands.Flags().path, nullptr);
    // The inlet is the sign that a displacement exists to be dereferenced; without one, the two
    // counts stay as ComputeFigures left them.
    if (m_commands.DisplacementInlet()) {
        const DisplacementCounts counts = CountDisplacement(*s.displacement);
        figures.displacedCells = counts.displaced;
        figures.trappedCells = counts.trapped;
    }
    return figures;
}

void CLatticePanel::UpdateFigures() {
    const SimulationState& s = m_commands.State();
    if (!s.lattice || !s.colours) {
        m_figures.reset();
        m_pFigures->setText(QStringLiteral("Решетки нет."));
        return;
    }
    const Source source = PresentSource();
    const bool path = m_commands.Flags().path;
    // Whether the path is shown is compared on its own because Source does not hold it, although
    // the figures depend on it.
    if (!m_figures || !(m_figuresSource == source) || m_bFiguresPath != path) {
        // Emptied before the attempt, so after a busy host, a cancel or a lack of memory the next
        // call computes again instead of showing old figures.
        m_figures.reset();
        if (m_host.Busy()) {
            m_pFigures->setText(QStringLiteral("…"));
            // Starting a running timer restarts it, so repeated calls while the host is busy leave
            // a single retry waiting.
            m_figuresTimer.start(kBusyRetryMs);
            return;
        }
        try {
            PanelFigures figures;
            // The work fills a local by reference, which must outlive it. The figures, their
            // source and the path flag are stored together after it has succeeded, so a cancelled
            // count leaves no half-filled cache.
            m_host.RunPanelWork([this, &figures] { figures = PresentFigures(); });
            m_figures = figures;
            m_figuresSource = source;
            m_bFiguresPath = path;
        } catch (const OperationCancelled&) {
            m_pFigures->setText(QStringLiteral("Подсчёт прерван."));
            return;
        } catch (const std::bad_alloc&) {
            m_pFigures->setText(QStringLiteral("Недостаточно памяти для подсчёта."));
            return;
        }
    }
    QString rows;
    for (const auto& [name, value] : FigureLines(*m_figures)) {
        rows += QStringLiteral("<tr><td>%1</td><td align=\"right\"><b>%2</b></td></tr>")
                    .arg(QString::fromStdString(name), QString::fromStdString(value));
    }
    m_pFigures->setText(QStringLiteral("<table cellspacing=\"3\">%1</table>").arg(rows));
    // New rows can change the contents' height. The call is not forced, so a table of the same
    // size leaves the panel where it is.
    Refit();
}

// Counts afresh on each call, in the caller's thread and without the cache or the host's work, so
// it is slow on a large lattice. Gives an empty string when there is no lattice or it has no
// colours.
QString CLatticePanel::FiguresText() {
    const SimulationState& s = m_commands.State();
    if (!s.lattice || !s.colours) {
        return {};
    }
    QString text;
    for (const auto& [name, value] : FigureLines(PresentFigures())) {
        text += QString::fromStdString(name) + QStringLiteral(": ") +
                QString::fromStdString(value) + QLatin1Char('\n');
    }
    return text;
}
