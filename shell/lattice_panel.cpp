// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/lattice_panel.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>
#include <new>

#include "picture/calm_colours.h"
#include "picture/replay_frame.h"
#include "shell/colour_legend.h"
#include "shell/curve_plot_dlg.h"
#include "shell/panel_host.h"
#include "shell/rules/lattice_commands.h"
#include "shell/rules/lattice_params.h"
#include "shell/rules/panel_figures.h"

using namespace feldorin;

namespace {

QString Text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The replay view's side, in pixels; the frame is scaled to fit it without smoothing.
constexpr int kViewSide = 300;
constexpr std::uint32_t kOpaque = 0xFF000000u;
// The speed control: frames per tick from 1 to 10^kSpeedDecades.
constexpr int kSpeedSteps = 100;
constexpr double kSpeedDecades = 5.0;

}  // namespace

CLatticePanel::CLatticePanel(CLatticeCommands& commands, CPanelHost& host, QWidget* parent)
    : QWidget(parent, Qt::Tool), m_commands(commands), m_host(host) {
    setWindowTitle(QStringLiteral("Панель"));
    Build();
    m_applyTimer.setSingleShot(true);
    connect(&m_applyTimer, &QTimer::timeout, this, &CLatticePanel::ApplyPending);
    m_playTimer.setInterval(kTickMs);
    connect(&m_playTimer, &QTimer::timeout, this, &CLatticePanel::OnTick);
    m_host.WatchPicture(*this, [this] { OnPictureChanged(); });
    OnPictureChanged();
}

void CLatticePanel::Build() {
    auto* layout = new QVBoxLayout(this);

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
    m_pSpeed->setValue(kSpeedSteps * 2 / 5);
    m_pSpeed->setObjectName(QStringLiteral("speed"));
    speedRow->addRow(QStringLiteral("Скорость"), m_pSpeed);
    replayLayout->addLayout(speedRow);
    m_pView = new QLabel(replayBox);
    m_pView->setFixedSize(kViewSide, kViewSide);
    m_pView->setAlignment(Qt::AlignCenter);
    m_pView->setStyleSheet(QStringLiteral("background: black"));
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
    layout->addStretch(1);
}

void CLatticePanel::OpenCurvePlot() {
    if (m_pCurvePlot == nullptr) {
        m_pCurvePlot = new CCurvePlotDlg(this);
    }
    m_pCurvePlot->show();
    m_pCurvePlot->raise();
    m_pCurvePlot->activateWindow();
}

CLatticePanel::Source CLatticePanel::PresentSource() const {
    const SimulationState& s = m_commands.State();
    return {s.lattice.get(),         s.path.get(),      s.displacement.get(),
            m_commands.Ops().size(), m_commands.Seed(), s.probability};
}

void CLatticePanel::OnPictureChanged() {
    const SimulationState& s = m_commands.State();
    if (!m_pendingP && s.lattice) {
        const QSignalBlocker block(m_pSlider);
        m_pSlider->setValue(static_cast<int>(std::lround(s.probability * kSliderSteps)));
        m_pField->setText(QString::fromStdString(FormatProbability(s.probability)));
    }
    UpdateLegend();
    const Source source = PresentSource();
    if (!(source == m_source)) {
        m_source = source;
        m_invasion.reset();
        m_pathWave.reset();
        m_calmColours.reset();
        m_playTimer.stop();
        m_nFrame = 0;
    }
    // The figures cost a pass over the lattice: not worth it for a panel nobody sees.
    if (isVisible()) {
        UpdateFigures();
        ShowFrame(m_nFrame);
    }
}

void CLatticePanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    UpdateFigures();
    ShowFrame(m_nFrame);
}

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
    if (!check.accepted) {
        QMessageBox::warning(this, QCoreApplication::applicationName(), Text(check.message));
        m_pField->setFocus();
        m_pField->selectAll();
        return;
    }
    {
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

void CLatticePanel::OnReplayKind(int index) {
    m_replay = index == 1 ? Replay::PathWave : Replay::Invasion;
    m_playTimer.stop();
    ShowFrame(0);
}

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

std::size_t CLatticePanel::Frames() {
    if (m_replay == Replay::Invasion) {
        const InvasionReplay* r = Invasion();
        return r != nullptr ? InvasionFrames(*r) : 0;
    }
    const PathWaveReplay* w = PathWave();
    return w != nullptr ? PathWaveFrames(*w) : 0;
}

std::size_t CLatticePanel::Speed() const {
    return static_cast<std::size_t>(
        std::lround(std::pow(10.0, kSpeedDecades * m_pSpeed->value() / kSpeedSteps)));
}

void CLatticePanel::OnPlay() {
    if (Frames() == 0) {
        return;
    }
    if (m_nFrame + 1 >= Frames()) {
        ShowFrame(0);
    }
    m_playTimer.start();
}

void CLatticePanel::OnPause() {
    m_playTimer.stop();
}

void CLatticePanel::OnStep() {
    m_playTimer.stop();
    ShowFrame(m_nFrame + 1);
}

void CLatticePanel::OnRewind() {
    m_playTimer.stop();
    ShowFrame(0);
}

void CLatticePanel::OnTick() {
    const std::size_t frames = Frames();
    ShowFrame(m_nFrame + Speed());
    if (m_nFrame + 1 >= frames) {
        m_playTimer.stop();
    }
}

void CLatticePanel::ShowFrame(std::size_t frame) {
    const SimulationState& s = m_commands.State();
    const std::size_t frames = Frames();
    const bool any = frames != 0 && s.lattice;
    for (QPushButton* b : {m_pPlay, m_pPause, m_pStep, m_pRewind}) {
        b->setEnabled(any);
    }
    if (!any) {
        m_nFrame = 0;
        m_frameImage = QImage();
        m_pView->clear();
        m_pFrameLabel->setText(m_replay == Replay::Invasion
                                   ? QStringLiteral("Вытеснения ещё не было.")
                                   : QStringLiteral("Путь не показан."));
        return;
    }
    m_nFrame = std::min(frame, frames - 1);
    const Matrix& lattice = *s.lattice;
    if (m_frameImage.width() != int(lattice.rows) || m_frameImage.height() != int(lattice.cols)) {
        m_frameImage = QImage(int(lattice.rows), int(lattice.cols), QImage::Format_RGBX8888);
    }
    if (m_frameImage.isNull()) {
        m_pFrameLabel->setText(QStringLiteral("Недостаточно памяти для кадра."));
        return;
    }
    auto* pixels = reinterpret_cast<std::uint32_t*>(m_frameImage.bits());
    const std::size_t stride = std::size_t(m_frameImage.bytesPerLine()) / sizeof(std::uint32_t);
    const std::uint32_t* colours = FrameColours();
    if (m_replay == Replay::Invasion) {
        ComposeInvasionFrame(s, m_commands.Flags(), *Invasion(), m_nFrame, pixels, stride, kOpaque,
                             colours);
    } else {
        ComposePathWaveFrame(s, m_commands.Flags(), *PathWave(), m_nFrame, pixels, stride, kOpaque,
                             colours);
    }
    m_pView->setPixmap(QPixmap::fromImage(
        m_frameImage.scaled(kViewSide, kViewSide, Qt::KeepAspectRatio, Qt::FastTransformation)));
    m_pFrameLabel->setText(QStringLiteral("Кадр %1 из %2").arg(m_nFrame + 1).arg(frames));
}

void CLatticePanel::UpdateFigures() {
    const SimulationState& s = m_commands.State();
    if (!s.lattice || !s.colours) {
        m_pFigures->setText(QStringLiteral("Решетки нет."));
        return;
    }
    const PanelFigures figures =
        ComputeFigures(s, m_commands.Seed(), m_commands.Flags().path, Invasion());
    QString rows;
    for (const auto& [name, value] : FigureLines(figures)) {
        rows += QStringLiteral("<tr><td>%1</td><td align=\"right\"><b>%2</b></td></tr>")
                    .arg(QString::fromStdString(name), QString::fromStdString(value));
    }
    m_pFigures->setText(QStringLiteral("<table cellspacing=\"3\">%1</table>").arg(rows));
}

QString CLatticePanel::FiguresText() {
    const SimulationState& s = m_commands.State();
    if (!s.lattice || !s.colours) {
        return {};
    }
    QString text;
    for (const auto& [name, value] :
         FigureLines(ComputeFigures(s, m_commands.Seed(), m_commands.Flags().path, Invasion()))) {
        text += QString::fromStdString(name) + QStringLiteral(": ") +
                QString::fromStdString(value) + QLatin1Char('\n');
    }
    return text;
}
