// SPDX-License-Identifier: GPL-3.0-or-later
// The panel's curve plot against the real command-line tool: its data is the tool's output for the
// same arguments, a cancel leaves no child behind, the saved table reads back, and a missing or
// failing tool is said so.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <csignal>
#include <memory>
#include <string>

#include "shell/curve_plot_dlg.h"
#include "shell/rules/curve_table.h"
#include "tests/shell/gui_test_support.h"

using namespace feldorin;
using namespace feldorin::test;

namespace {

// Long enough for a debug build under the sanitizers; the runs themselves take well under it.
constexpr int kRunWaitMs = 300000;

std::vector<CurvePoint> RunTool(const QStringList& arguments) {
    QProcess tool;
    tool.start(QStringLiteral(FELDORIN_CLI), arguments);
    if (!tool.waitForFinished(kRunWaitMs) || tool.exitCode() != 0) {
        return {};
    }
    const QByteArray out = tool.readAllStandardOutput();
    return ParseCurveCsv({out.constData(), std::size_t(out.size())}).value;
}

}  // namespace

class CurvePlotTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<CCurvePlotDlg> m_dlg;

    CCurvePlotDlg& Dlg() { return *m_dlg; }
    void Type(const char* name, const QString& text) {
        Dlg().findChild<QLineEdit*>(QString::fromLatin1(name))->setText(text);
    }
    // Clicks "Построить" with these values and waits for the run's end.
    void Run(const QString& sizes, int samples, const QString& range, const QString& seed) {
        Type("sizes", sizes);
        Type("range", range);
        Type("seed", seed);
        Dlg().findChild<QSpinBox*>(QStringLiteral("samples"))->setValue(samples);
        QSignalSpy ended(&Dlg(), &CCurvePlotDlg::RunEnded);
        QTest::mouseClick(Dlg().findChild<QPushButton*>(QStringLiteral("build")), Qt::LeftButton);
        QVERIFY(Dlg().Running());
        QVERIFY(ended.wait(kRunWaitMs));
    }

  private slots:
    void init() {
        m_dlg = std::make_unique<CCurvePlotDlg>(nullptr);
        m_dlg->SetToolPath(QStringLiteral(FELDORIN_CLI));
        m_dlg->show();
    }
    void cleanup() {
        CancelPending();
        m_dlg.reset();
    }

    void dataIsTheToolsOutput() {
        Run(QStringLiteral("16, 24x12"), 30, QStringLiteral("0.5:0.7:0.01"), QStringLiteral("7"));
        QVERIFY(Dlg().Failure().isEmpty());
        const std::vector<SizedCurve>& curves = Dlg().Curves();
        QCOMPARE(curves.size(), std::size_t(2));
        QCOMPARE(curves[0].sizeX, 16u);
        QCOMPARE(curves[0].sizeY, 16u);
        QCOMPARE(curves[1].sizeX, 24u);
        QCOMPARE(curves[1].sizeY, 12u);
        for (const SizedCurve& curve : curves) {
            const std::vector<CurvePoint> direct = RunTool(
                {QStringLiteral("curve"), QStringLiteral("--size"),
                 QStringLiteral("%1x%2").arg(curve.sizeX).arg(curve.sizeY), QStringLiteral("--p"),
                 QStringLiteral("0.5:0.7:0.01"), QStringLiteral("--samples"), QStringLiteral("30"),
                 QStringLiteral("--seed"), QStringLiteral("7")});
            QCOMPARE(direct.size(), std::size_t(21));
            QVERIFY(curve.points == direct);
        }
    }

    void savedTableReadsBack() {
        Run(QStringLiteral("16,32"), 10, QStringLiteral("0.55,0.6,0.65"), QStringLiteral("3"));
        QCOMPARE(Dlg().Curves().size(), std::size_t(2));
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString csv = dir.filePath(QStringLiteral("curve.csv"));
        QVERIFY(Dlg().SaveCsv(csv));
        QFile file(csv);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY(text.startsWith("size,p,threshold,samples,spanning,"));
        const auto back = ParseSizedCurveCsv({text.constData(), std::size_t(text.size())});
        QVERIFY2(back.ok, back.message.c_str());
        QVERIFY(back.value == Dlg().Curves());
        QCOMPARE(back.value[1].points.size(), std::size_t(3));

        const QString png = dir.filePath(QStringLiteral("curve.png"));
        QVERIFY(Dlg().SavePng(png));
        QVERIFY(!QImage(png).isNull());
    }

    void cancelLeavesNoChild() {
        Type("sizes", QStringLiteral("2048"));
        Type("range", QStringLiteral("0:1:0.001"));
        Dlg().findChild<QSpinBox*>(QStringLiteral("samples"))->setValue(100000);
        QSignalSpy ended(&Dlg(), &CCurvePlotDlg::RunEnded);
        QTest::mouseClick(Dlg().findChild<QPushButton*>(QStringLiteral("build")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(Dlg().Process().processId() != 0, kRunWaitMs);
        const qint64 pid = Dlg().Process().processId();
        QTest::mouseClick(Dlg().findChild<QPushButton*>(QStringLiteral("cancel")), Qt::LeftButton);
        QCOMPARE(Dlg().Process().state(), QProcess::NotRunning);
        QCOMPARE(ended.count(), 1);
        errno = 0;
        QCOMPARE(::kill(static_cast<pid_t>(pid), 0), -1);
        QCOMPARE(errno, ESRCH);
        QVERIFY(Dlg().Curves().empty());
        QVERIFY(Dlg().Failure().isEmpty());
        QVERIFY(Dlg().findChild<QPushButton*>(QStringLiteral("build"))->isEnabled());
    }

    void failingToolIsSaid() {
        auto text = std::make_shared<QString>();
        WhenModal<QMessageBox>([text](QMessageBox* box) {
            *text = box->text();
            box->accept();
        });
        Run(QStringLiteral("16"), 10, QStringLiteral("abc"), QStringLiteral("1"));
        QVERIFY2(text->contains(QStringLiteral("P must be")), qPrintable(*text));
        QVERIFY(!Dlg().Failure().isEmpty());
        QCOMPARE(Dlg().Process().state(), QProcess::NotRunning);
    }

    void missingToolIsSaid() {
        Dlg().SetToolPath(QDir::temp().filePath(QStringLiteral("no-such-feldorin-cli")));
        auto text = std::make_shared<QString>();
        WhenModal<QMessageBox>([text](QMessageBox* box) {
            *text = box->text();
            box->accept();
        });
        QVERIFY(!Dlg().Start());
        QVERIFY2(text->contains(QStringLiteral("feldorin-cli")), qPrintable(*text));
        QVERIFY(!Dlg().Running());
    }
};

QTEST_MAIN(CurvePlotTest)
#include "curve_plot_gui_test.moc"
