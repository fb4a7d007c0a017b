// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/curve_plot_dlg.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "shell/rules/curve_fields.h"
#include "shell/rules/curve_status.h"
#include "shell/rules/tool_progress.h"

#if FELDORIN_HAVE_CHARTS
#include <QAreaSeries>
#include <QChart>
#include <QChartView>
#include <QLegendMarker>
#include <QLineSeries>
#include <QValueAxis>
#endif

using namespace feldorin;

namespace {

// Runs the command-line tool once for each lattice size and plots the curves read from its CSV
// output. Start checks the fields, stores the run's settings and launches the first child;
// OnFinished adds a curve, redraws and launches the next, while OnStandardError moves the bar. One
// QProcess serves all sizes, so they run in turn, driven by its signals. Done, failed or
// cancelled, a run closes through EndRun, and the last two put the previous plot back first.
QString Text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string Utf8(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

QString SizeText(std::uint32_t x, std::uint32_t y) {
    return QStringLiteral("%1 × %2").arg(x).arg(y);
}

constexpr int kDefaultSamples = 200;
// The bar's steps within one size, moved by the tool's count of samples done.
constexpr int kStepsPerSize = 1000;
// Standard error kept before the bar's old redraws are dropped from it.
constexpr qsizetype kErrorsKept = 4096;

}  // namespace

// The tool is looked for once, here. The dialog has no Qt parent, so `owner` serves only to end
// its life.
CCurvePlotDlg::CCurvePlotDlg(QObject* owner)
    : QDialog(nullptr, Qt::Window), m_toolPath(FindTool()) {
    setWindowTitle(QStringLiteral("Кривая перколяции"));
    Build();
    connect(&m_process, &QProcess::finished, this, &CCurvePlotDlg::OnFinished);
    connect(&m_process, &QProcess::errorOccurred, this, &CCurvePlotDlg::OnProcessError);
    connect(&m_process, &QProcess::readyReadStandardError, this, &CCurvePlotDlg::OnStandardError);
    // The main window's close ends the program with this window open, as it did when this one
    // was its child.
    setAttribute(Qt::WA_QuitOnClose, false);
    if (owner != nullptr) {
        // A parent would keep the window above the owner's and minimise it with it.
        connect(owner, &QObject::destroyed, this, [this] { delete this; });
    }
}

CCurvePlotDlg::~CCurvePlotDlg() {
    // A child left running would outlive the window and write into nothing.
    m_cancelled = true;
    // The flag is set before the kill because waitForFinished can deliver finished() from within
    // the call; OnFinished then returns at once instead of reporting a failure from a window being
    // destroyed.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

// The tool beside the program wins over the one in ../cli. The canonical path has no ".." or
// symbolic links left in it. An empty result means neither was found, which Start reports.
QString CCurvePlotDlg::FindTool() {
    const QDir dir(QCoreApplication::applicationDirPath());
    for (const QString& candidate : {dir.filePath(QStringLiteral("feldorin-cli")),
                                     dir.filePath(QStringLiteral("../cli/feldorin-cli"))}) {
        const QFileInfo info(candidate);
        if (info.isFile() && info.isExecutable()) {
            return info.canonicalFilePath();
        }
    }
    return {};
}

void CCurvePlotDlg::Build() {
    m_pLayout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_pSizes = new QLineEdit(QStringLiteral("32,64,128,256"), this);
    m_pSizes->setObjectName(QStringLiteral("sizes"));
    m_pSamples = new QSpinBox(this);
    // Any count typed stays as typed, so that the check refuses 0 or a billion and says why: a
    // box of 1 to kMaxCurveSamples would turn them into its previous value or its limit.
    m_pSamples->setRange(0, std::numeric_limits<int>::max());
    m_pSamples->setValue(kDefaultSamples);
    m_pSamples->setObjectName(QStringLiteral("samples"));
    m_pRange = new QLineEdit(QStringLiteral("0.55:0.65:0.002"), this);
    m_pRange->setObjectName(QStringLiteral("range"));
    m_pSeed = new QLineEdit(QStringLiteral("1"), this);
    m_pSeed->setObjectName(QStringLiteral("seed"));
    form->addRow(QStringLiteral("Размеры (стороны или XxY)"), m_pSizes);
    form->addRow(QStringLiteral("Образцов на P"), m_pSamples);
    form->addRow(QStringLiteral("P (от:до:шаг или список)"), m_pRange);
    form->addRow(QStringLiteral("Зерно"), m_pSeed);
    m_pLayout->addLayout(form);

    auto* runRow = new QHBoxLayout;
    m_pBuild = new QPushButton(QStringLiteral("Построить"), this);
    m_pCancel = new QPushButton(QStringLiteral("Отмена"), this);
    m_pProgress = new QProgressBar(this);
    m_pBuild->setObjectName(QStringLiteral("build"));
    m_pCancel->setObjectName(QStringLiteral("cancel"));
    m_pCancel->setEnabled(false);
    // A dialog's push buttons are auto-default unless told otherwise, and Enter in a field would
    // then press one of them.
    m_pBuild->setAutoDefault(false);
    m_pCancel->setAutoDefault(false);
    // An idle bar needs a range that is not empty: with 0 to 0 Qt shows a moving busy indicator.
    m_pProgress->setRange(0, 1);
    m_pProgress->setValue(0);
    runRow->addWidget(m_pBuild);
    runRow->addWidget(m_pCancel);
    runRow->addWidget(m_pProgress, 1);
    m_pLayout->addLayout(runRow);
    m_pStatus = new QLabel(this);
    m_pStatus->setObjectName(QStringLiteral("status"));
    m_pLayout->addWidget(m_pStatus);
    // The result is dropped: when Start refuses because of a field or the tool, it has already
    // told the user.
    connect(m_pBuild, &QPushButton::clicked, this, [this] { Start(); });
    connect(m_pCancel, &QPushButton::clicked, this, &CCurvePlotDlg::Cancel);

#if FELDORIN_HAVE_CHARTS
    m_pChartView = new QChartView(this);
    m_pChartView->setRenderHint(QPainter::Antialiasing);
    m_pChartView->setMinimumSize(720, 480);
    m_pLayout->addWidget(m_pChartView, 1);
#endif

    auto* saveRow = new QHBoxLayout;
    m_pSavePng = new QPushButton(QStringLiteral("Сохранить PNG..."), this);
    m_pSaveCsv = new QPushButton(QStringLiteral("Сохранить CSV..."), this);
    m_pSavePng->setObjectName(QStringLiteral("savePng"));
    m_pSaveCsv->setObjectName(QStringLiteral("saveCsv"));
    // There is nothing to save yet; EndRun enables these once there are curves.
    for (QPushButton* b : {m_pSavePng, m_pSaveCsv}) {
        b->setAutoDefault(false);
        b->setEnabled(false);
        saveRow->addWidget(b);
    }
    saveRow->addStretch(1);
    m_pLayout->addLayout(saveRow);
    connect(m_pSavePng, &QPushButton::clicked, this, &CCurvePlotDlg::OnSavePng);
    connect(m_pSaveCsv, &QPushButton::clicked, this, &CCurvePlotDlg::OnSaveCsv);
}

// Built from the members set by Start and not from the widgets, so editing a field during a run
// cannot give the remaining sizes other settings. The arguments go to the child as a list, without
// a shell, so none needs quoting. A size of 64 by 32 becomes 64x32.
QStringList CCurvePlotDlg::CurveArguments(const CurveSize& size) const {
    return {QStringLiteral("curve"),
            QStringLiteral("--size"),
            QStringLiteral("%1x%2").arg(size.x).arg(size.y),
            QStringLiteral("--p"),
            m_range,
            QStringLiteral("--samples"),
            QString::number(m_samples),
            QStringLiteral("--seed"),
            m_seed,
            QStringLiteral("--format"),
            QStringLiteral("csv"),
            QStringLiteral("--progress")};
}

// True means that the first child was asked to start, not that it runs: a failure to start is
// reported by OnProcessError. False leaves the present plot and the last run's results untouched.
bool CCurvePlotDlg::Start() {
    if (Running()) {
        return false;
    }
    const std::string sizes = Utf8(m_pSizes->text());
    const std::string samples = Utf8(m_pSamples->cleanText());
    const std::string range = Utf8(m_pRange->text());
    const std::string seed = Utf8(m_pSeed->text().trimmed());
    CurveCheck check = CheckCurveFields({sizes, samples, range, seed});
    if (!check.accepted) {
        // check.failed is used as the index, so this order must stay that of its values.
        QWidget* const fields[] = {m_pSizes, m_pSamples, m_pRange, m_pSeed};
        return Refuse(fields[static_cast<int>(check.failed)], Text(check.message));
    }
    // Tested at each start, since the tool may have been removed or changed after the window
    // opened.
    if (m_toolPath.isEmpty() || !QFileInfo(m_toolPath).isExecutable()) {
        QMessageBox::warning(this, QCoreApplication::applicationName(),
                             QStringLiteral("Не найдена программа feldorin-cli: она должна "
                                            "лежать рядом с программой %1.")
                                 .arg(QCoreApplication::applicationFilePath()));
        return false;
    }
    m_sizes = std::move(check.run.sizes);
    m_range = Text(check.run.probabilities);
    m_seed = QString::number(check.run.seed);
    m_samples = static_cast<int>(check.run.samples);
    m_nNext = 0;
    m_cancelled = false;
    m_failure.clear();
    // The old curves are set aside until the new run's outcome is known, together with their
    // number of sizes, from which Plot derives the hues. KeepPreviousPlot brings both back.
    m_previous = std::move(m_curves);
    m_nPreviousSizes = m_nPlotSizes;
    m_curves.clear();
    m_nPlotSizes = m_sizes.size();
    // Each size owns 1000 steps, so four sizes give a range of 0 to 4000.
    m_pProgress->setRange(0, static_cast<int>(m_sizes.size()) * kStepsPerSize);
    m_pProgress->setValue(0);
    m_pBuild->setEnabled(false);
    m_pCancel->setEnabled(true);
    m_pSavePng->setEnabled(false);
    m_pSaveCsv->setEnabled(false);
    // Clears the old curves from the chart; only the threshold line is left until the first size
    // is done.
    Plot();
    StartNext();
    return true;
}

// Requires m_nNext < m_sizes.size() and no child running. The latter holds in OnFinished too, as
// QProcess is already in its NotRunning state when it emits finished(). The error text is emptied
// so that a failure quotes only the child it belongs to.
void CCurvePlotDlg::StartNext() {
    const CurveSize& size = m_sizes[m_nNext];
    m_pStatus->setText(Text(CurveStatusRunning(m_nNext, m_sizes.size(), size.x, size.y)));
    m_errors.clear();
    m_process.start(m_toolPath, CurveArguments(size), QIODevice::ReadOnly);
}

void CCurvePlotDlg::OnFinished(int exitCode, QProcess::ExitStatus status) {
    // Cancel and the destructor end the run themselves; without this the killed child would be
    // reported as a crash.
    if (m_cancelled) {
        return;
    }
    if (status != QProcess::NormalExit || exitCode != 0) {
        // Fetches what arrived after the last readyRead signal, so the message holds the tool's
        // final words; the redraws of its bar are taken out of it.
        m_errors += m_process.readAllStandardError();
        const QString said = Text(
            WithoutToolProgress({m_errors.constData(), static_cast<std::size_t>(m_errors.size())}));
        Fail(QStringLiteral("feldorin-cli curve завершилась с ошибкой%1")
                 .arg(said.isEmpty() ? QStringLiteral(".") : QStringLiteral(":\n") + said));
        return;
    }
    // Standard output is read only here: QProcess buffers it until the child ends, so the parser
    // gets the whole table at once.
    const QByteArray out = m_process.readAllStandardOutput();
    const auto points = ParseCurveCsv({out.constData(), static_cast<std::size_t>(out.size())});
    if (!points.ok) {
        Fail(QStringLiteral("Не удалось прочесть вывод feldorin-cli curve. ") +
             Text(points.message));
        return;
    }
    // Read before the increment, while m_nNext still names the size just finished.
    const CurveSize& size = m_sizes[m_nNext];
    m_curves.push_back({size.x, size.y, points.value});
    ++m_nNext;
    // Brings the bar to the full step even if the last progress was never seen: 2 sizes done of 4
    // stand at 2000.
    m_pProgress->setValue(static_cast<int>(m_nNext) * kStepsPerSize);
    Plot();
    if (m_nNext < m_sizes.size()) {
        StartNext();
        return;
    }
    m_pStatus->setText(Text(CurveStatusDone(m_sizes.size())));
    EndRun();
}

void CCurvePlotDlg::OnProcessError(QProcess::ProcessError error) {
    // A crash or a kill ends in finished() as well; only a child that never ran needs this.
    if (error == QProcess::FailedToStart && !m_cancelled) {
        Fail(
            QStringLiteral("Не удалось запустить %1: %2").arg(m_toolPath, m_process.errorString()));
    }
}

void CCurvePlotDlg::OnStandardError() {
    // Appended rather than replaced, as one redraw may arrive split over two reads and is then
    // complete only in the joined text.
    m_errors += m_process.readAllStandardError();
    const std::optional<ToolProgress> progress =
        LastToolProgress({m_errors.constData(), static_cast<std::size_t>(m_errors.size())});
    if (progress && !m_cancelled) {
        // Multiplied before the integer division, which would otherwise give 0 until the last
        // sample. In the second size, 50 samples of 200 give 250, so the bar stands at 1250.
        const auto within = static_cast<int>(progress->done * kStepsPerSize / progress->total);
        m_pProgress->setValue(static_cast<int>(m_nNext) * kStepsPerSize + within);
    }
    // A long run redraws its bar ten times a second for hours: only what the tool said besides
    // and the redraw that may still be arriving are kept.
    if (const qsizetype last = m_errors.lastIndexOf('\r');
        m_errors.size() > kErrorsKept && last > 0) {
        // The text is cut at the last carriage return: the part before it loses its redraws, and
        // the part from it on is kept as it is for the next read to complete.
        const std::string said =
            WithoutToolProgress({m_errors.constData(), static_cast<std::size_t>(last)});
        m_errors = QByteArray(said.data(), static_cast<qsizetype>(said.size())) + '\n' +
                   m_errors.mid(last);
    }
}

// Returns false in every case, so Start can return the call itself. The focus moves after the
// message box has closed, and the content is selected so that typing replaces it.
bool CCurvePlotDlg::Refuse(QWidget* field, const QString& message) {
    QMessageBox::warning(this, QCoreApplication::applicationName(), message);
    field->setFocus(Qt::OtherFocusReason);
    if (auto* line = qobject_cast<QLineEdit*>(field)) {
        line->selectAll();
    } else if (auto* box = qobject_cast<QSpinBox*>(field)) {
        box->selectAll();
    }
    return false;
}

// The message box comes last because it runs an event loop of its own: by then the plot is
// restored, the buttons are set and RunEnded has been emitted.
void CCurvePlotDlg::Fail(const QString& message) {
    m_failure = message;
    m_pStatus->setText(Text(kCurveStatusStopped));
    KeepPreviousPlot();
    EndRun();
    QMessageBox::warning(this, QCoreApplication::applicationName(), message);
}

void CCurvePlotDlg::Cancel() {
    if (!Running()) {
        return;
    }
    // Set before the kill for the same reason as in the destructor. Waiting for the end leaves the
    // process idle, so that Start can use it again straight away.
    m_cancelled = true;
    m_process.kill();
    m_process.waitForFinished();
    // m_nNext grows only when a curve has been stored, so here it is the number of sizes
    // completed. Their curves are dropped with the rest of the run.
    m_pStatus->setText(Text(CurveStatusCancelled(m_nNext, m_sizes.size())));
    KeepPreviousPlot();
    EndRun();
}

// Replaces the stopped run's curves with those set aside by Start, and restores the number of
// sizes so that each gets its former hue. If there was no earlier run, the plot is left without
// curves.
void CCurvePlotDlg::KeepPreviousPlot() {
    m_curves = std::move(m_previous);
    m_previous.clear();
    m_nPlotSizes = m_nPreviousSizes;
    m_pProgress->setValue(0);
    Plot();
}

// Call this after m_curves has its final content, since the save buttons depend on it. The signal
// goes out last, so that its receivers find the window ready for another run.
void CCurvePlotDlg::EndRun() {
    m_pBuild->setEnabled(true);
    m_pCancel->setEnabled(false);
    m_pSavePng->setEnabled(!m_curves.empty());
    m_pSaveCsv->setEnabled(!m_curves.empty());
    emit RunEnded();
}

// Builds a new chart from m_curves at each call instead of updating the old one, so the same code
// serves a growing run and a restored plot. It does nothing when built without charts.
void CCurvePlotDlg::Plot() {
#if FELDORIN_HAVE_CHARTS
    auto* chart = new QChart;
    chart->setTitle(QStringLiteral("Доля образцов с кластером от левого края до правого"));
    auto* axisX = new QValueAxis;
    auto* axisY = new QValueAxis;
    axisX->setTitleText(QStringLiteral("P"));
    axisY->setTitleText(QStringLiteral("доля образцов (полосы: 95 %)"));
    axisY->setRange(0.0, 1.0);
    chart->addAxis(axisX, Qt::AlignBottom);
    chart->addAxis(axisY, Qt::AlignLeft);
    // Both ends start at the threshold, so its line is always within the axis: points from 0.62 to
    // 0.65 give an axis from kThreshold to 0.65.
    double low = kThreshold;
    double high = kThreshold;
    // The order matters: a series can be attached only to axes of the chart it is already in, and
    // its legend markers exist only once it has been added.
    const auto add = [&](QAbstractSeries* series, bool inLegend) {
        chart->addSeries(series);
        series->attachAxis(axisX);
        series->attachAxis(axisY);
        if (!inLegend) {
            for (QLegendMarker* marker : chart->legend()->markers(series)) {
                marker->setVisible(false);
            }
        }
    };
    // One hue per size, in the order of the sizes; the band is the line's colour, mostly clear.
    const std::size_t sizes = std::max<std::size_t>(m_nPlotSizes, 1);
    // The hue is divided by the number of sizes planned, not by the curves so far, so a line keeps
    // its colour as others arrive. Four sizes get the hues 0.62, 0.465, 0.31 and 0.155.
    for (std::size_t i = 0; i < m_curves.size(); ++i) {
        const SizedCurve& curve = m_curves[i];
        const QColor colour =
            QColor::fromHsvF(float(0.62 - 0.62 * double(i) / double(sizes)), 0.85f, 0.8f);
        QColor band = colour;
        band.setAlphaF(0.18f);
        const QString name = SizeText(curve.sizeX, curve.sizeY);
        // Draws one value with its band. The columns come as member pointers, so the largest
        // cluster and any cluster share this code and differ only in pen style and name.
        const auto lines = [&](double CurveTablePoint::*mid, double CurveTablePoint::*lo,
                               double CurveTablePoint::*hi, Qt::PenStyle style,
                               const QString& what) {
            auto* line = new QLineSeries;
            // The area series does not own its edges; the chart does, through Qt's parents.
            auto* lower = new QLineSeries(chart);
            auto* upper = new QLineSeries(chart);
            for (const CurveTablePoint& point : curve.points) {
                line->append(point.p, point.*mid);
                lower->append(point.p, point.*lo);
                upper->append(point.p, point.*hi);
                low = std::min(low, point.p);
                high = std::max(high, point.p);
            }
            auto* area = new QAreaSeries(upper, lower);
            area->setPen(Qt::NoPen);
            area->setBrush(band);
            // The band is added before its line, which is therefore drawn over it, and stays out
            // of the legend, where the line stands for both.
            add(area, false);
            line->setPen(QPen(colour, 2.0, style));
            line->setName(name + what);
            add(line, true);
        };
        lines(&CurveTablePoint::spanning, &CurveTablePoint::spanningLow,
              &CurveTablePoint::spanningHigh, Qt::SolidLine,
              QStringLiteral(": наибольший кластер"));
        lines(&CurveTablePoint::anySpanning, &CurveTablePoint::anySpanningLow,
              &CurveTablePoint::anySpanningHigh, Qt::DashLine, QStringLiteral(": любой кластер"));
    }
    auto* threshold = new QLineSeries;
    threshold->append(kThreshold, 0.0);
    threshold->append(kThreshold, 1.0);
    threshold->setPen(QPen(Qt::black, 1.0, Qt::DotLine));
    threshold->setName(QStringLiteral("p_c ≈ 0.5927"));
    add(threshold, true);
    // Without curves, or with points at the threshold alone, low equals high; the axis is then
    // given a width of 0.01, as an empty range could not be drawn.
    axisX->setRange(low, high > low ? high : low + 0.01);
    chart->legend()->setAlignment(Qt::AlignRight);
    // setChart hands the previous chart back to the caller, so it must be fetched first and
    // deleted here. Deleting it after the exchange means the view never holds a destroyed chart.
    QChart* old = m_pChartView->chart();
    m_pChartView->setChart(chart);
    delete old;
#endif
}

bool CCurvePlotDlg::SavePng(const QString& path) {
#if FELDORIN_HAVE_CHARTS
    // Takes the view as it stands on screen, so the image's size follows the window's.
    return m_pChartView->grab().save(path, "PNG");
#else
    (void)path;
    return false;
#endif
}

bool CCurvePlotDlg::SaveCsv(const QString& path) {
    const std::string text = SizedCurveCsv(m_curves);
    // QSaveFile writes to a temporary file and replaces `path` only in commit(), so a failed save
    // leaves an existing file as it was. commit() also returns false after a failed write, which
    // is why write()'s result is not tested.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    file.write(text.data(), static_cast<qint64>(text.size()));
    return file.commit();
}

void CCurvePlotDlg::OnSavePng() {
    const QString path =
        QFileDialog::getSaveFileName(this, QStringLiteral("Сохранить график"),
                                     QStringLiteral("curve.png"), QStringLiteral("PNG (*.png)"));
    // An empty path means the user closed the dialog without choosing, which is no error.
    if (!path.isEmpty() && !SavePng(path)) {
        QMessageBox::warning(this, QCoreApplication::applicationName(),
                             QStringLiteral("Не удалось сохранить %1.").arg(path));
    }
}

void CCurvePlotDlg::OnSaveCsv() {
    const QString path =
        QFileDialog::getSaveFileName(this, QStringLiteral("Сохранить данные"),
                                     QStringLiteral("curve.csv"), QStringLiteral("CSV (*.csv)"));
    // SaveCsv runs only for a chosen path, so the warning appears only when opening or committing
    // the file failed.
    if (!path.isEmpty() && !SaveCsv(path)) {
        QMessageBox::warning(this, QCoreApplication::applicationName(),
                             QStringLiteral("Не удалось сохранить %1.").arg(path));
    }
}
