// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <vector>

#include "shell/rules/curve_table.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QVBoxLayout;
#if FELDORIN_HAVE_CHARTS
class QChartView;
#endif

// The percolation curve plotted: the spanning fractions against P for several lattice sizes, each
// with its 95 % band, the threshold marked. The figures are exactly `feldorin-cli curve`'s: the
// dialog checks every field, then runs the tool as a child process, one size after another, and
// reads its CSV, the bar moving with the tool's progress on its standard error; "Отмена" kills
// the child at once and leaves the plot there was before. A window of its own, with no parent
// widget, so that it minimises alone and the main window can be raised above it.
class CCurvePlotDlg : public QDialog {
    Q_OBJECT

  public:
    // `owner` (may be null) deletes the window when it goes; it is not the window's parent.
    explicit CCurvePlotDlg(QObject* owner);
    ~CCurvePlotDlg() override;

    // The known site-percolation threshold of the square lattice, marked on the plot.
    static constexpr double kThreshold = 0.5927;

    // The tool beside the running program (installed), or in the build tree's cli/ folder; empty
    // when neither exists.
    static QString FindTool();
    void SetToolPath(const QString& path) { m_toolPath = path; }
    const QString& ToolPath() const { return m_toolPath; }

    // The arguments of one run, as given to the tool (no shell between).
    QStringList CurveArguments(const feldorin::CurveSize& size) const;

    // The curves plotted, in the order of the sizes: during a run those read so far, complete
    // once Running() turns false without a failure; after a cancel or a failure the curves of the
    // last complete run again (none before the first).
    const std::vector<feldorin::SizedCurve>& Curves() const { return m_curves; }
    bool Running() const { return m_process.state() != QProcess::NotRunning; }
    const QProcess& Process() const { return m_process; }
    // Why the last run stopped early, empty after a complete one or a cancel.
    const QString& Failure() const { return m_failure; }

    // Starts the runs with the values typed (what "Построить" does); false, with a warning and the
    // focus on the field, when a value is refused (CheckCurveFields).
    bool Start();
    // Kills the running child and waits for it to be gone (what "Отмена" does).
    void Cancel();

    bool SavePng(const QString& path);
    bool SaveCsv(const QString& path);

  signals:
    // Every size is read, or the run failed or was cancelled.
    void RunEnded();

  private:
    void Build();
    void StartNext();
    void OnFinished(int exitCode, QProcess::ExitStatus status);
    void OnProcessError(QProcess::ProcessError error);
    void OnStandardError();
    bool Refuse(QWidget* field, const QString& message);
    void Fail(const QString& message);
    void KeepPreviousPlot();
    void EndRun();
    void Plot();
    void OnSavePng();
    void OnSaveCsv();

    QLineEdit* m_pSizes = nullptr;
    QSpinBox* m_pSamples = nullptr;
    QLineEdit* m_pRange = nullptr;
    QLineEdit* m_pSeed = nullptr;
    QPushButton* m_pBuild = nullptr;
    QPushButton* m_pCancel = nullptr;
    QPushButton* m_pSavePng = nullptr;
    QPushButton* m_pSaveCsv = nullptr;
    QProgressBar* m_pProgress = nullptr;
    QLabel* m_pStatus = nullptr;
    QVBoxLayout* m_pLayout = nullptr;
#if FELDORIN_HAVE_CHARTS
    QChartView* m_pChartView = nullptr;
#endif

    QString m_toolPath;
    QProcess m_process;
    // The run in progress: its sizes and values as typed when it started.
    std::vector<feldorin::CurveSize> m_sizes;
    std::size_t m_nNext = 0;
    QString m_range;
    QString m_seed;
    int m_samples = 0;
    bool m_cancelled = false;
    QString m_failure;
    // What the running size's tool has written on its standard error so far.
    QByteArray m_errors;
    std::vector<feldorin::SizedCurve> m_curves;
    // The count of sizes the plot's hues are spread over: its run's, not only those read so far.
    std::size_t m_nPlotSizes = 0;
    // The plot of the last complete run, put back when a run is cancelled or fails.
    std::vector<feldorin::SizedCurve> m_previous;
    std::size_t m_nPreviousSizes = 0;
};
