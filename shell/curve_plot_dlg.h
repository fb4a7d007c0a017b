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
// dialog runs the tool as a child process, one size after another, and reads its CSV; "Отмена"
// kills the child at once. A non-modal window of the panel, which owns it.
class CCurvePlotDlg : public QDialog {
    Q_OBJECT

  public:
    explicit CCurvePlotDlg(QWidget* parent);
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

    // The curves read so far, in the order of the sizes; complete once Running() turns false
    // without a failure.
    const std::vector<feldorin::SizedCurve>& Curves() const { return m_curves; }
    bool Running() const { return m_process.state() != QProcess::NotRunning; }
    const QProcess& Process() const { return m_process; }
    // Why the last run stopped early, empty after a complete one or a cancel.
    const QString& Failure() const { return m_failure; }

    // Starts the runs with the values typed (what "Построить" does); false, with a warning, when a
    // value is refused.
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
    void Fail(const QString& message);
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
    std::vector<feldorin::SizedCurve> m_curves;
};
