// SPDX-License-Identifier: GPL-3.0-or-later
// The panel's curve plot against the real command-line tool: its data is the tool's output for the
// same arguments, a cancel leaves no child behind and the previous plot in place, the saved table
// reads back, and a missing or failing tool is said so. Every field is checked before the tool
// runs, as the tool checks it; the bar moves within a size; the window is one of its own.
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <memory>
#include <string>

#include "shell/curve_plot_dlg.h"
#include "shell/rules/curve_fields.h"
#include "shell/rules/curve_table.h"
#include "shell/rules/picture_record.h"
#include "tests/shell/gui_test_support.h"

#if FELDORIN_HAVE_CHARTS
#include <QAbstractSeries>
#include <QChart>
#include <QChartView>
#endif

using namespace feldorin;
using namespace feldorin::test;

namespace {

// Long enough for a debug build under the sanitizers; the runs themselves take well under it.
constexpr int kRunWaitMs = 300000;

std::vector<CurveTablePoint> RunTool(const QStringList& arguments) {
    QProcess tool;
    tool.start(QStringLiteral(FELDORIN_CLI), arguments);
    if (!tool.waitForFinished(kRunWaitMs) || tool.exitCode() != 0) {
        return {};
    }
    const QByteArray out = tool.readAllStandardOutput();
    return ParseCurveCsv({out.constData(), std::size_t(out.size())}).value;
}

// The tool's exit status for one P text, on the smallest lattice and one sample.
int ToolStatus(const QString& p) {
    QProcess tool;
    tool.start(QStringLiteral(FELDORIN_CLI),
               {QStringLiteral("curve"), QStringLiteral("--size"), QStringLiteral("2x2"),
                QStringLiteral("--p"), p, QStringLiteral("--samples"), QStringLiteral("1"),
                QStringLiteral("--seed"), QStringLiteral("1"), QStringLiteral("--format"),
                QStringLiteral("csv")});
    if (!tool.waitForFinished(kRunWaitMs) || tool.exitStatus() != QProcess::NormalExit) {
        return -1;
    }
    return tool.exitCode();
}

QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// The legend's names of the chart shown.
QStringList SeriesNames(const CCurvePlotDlg& dlg) {
    QStringList names;
#if FELDORIN_HAVE_CHARTS
    for (const QAbstractSeries* series : dlg.findChild<QChartView*>()->chart()->series()) {
        names << series->name();
    }
#else
    (void)dlg;
#endif
    return names;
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
    QSpinBox& Samples() { return *Dlg().findChild<QSpinBox*>(QStringLiteral("samples")); }
    QPushButton& Button(const char* name) {
        return *Dlg().findChild<QPushButton*>(QString::fromLatin1(name));
    }
    QString Status() { return Dlg().findChild<QLabel*>(QStringLiteral("status"))->text(); }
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
            const std::vector<CurveTablePoint> direct = RunTool(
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
        // What the dialog passes the tool takes; one that fails all the same stands in for it,
        // its bar on standard error before its message.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString failing = dir.filePath(QStringLiteral("feldorin-cli"));
        QFile script(failing);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(
            "#!/bin/sh\nprintf '\\r[#...] 1/10 samples' >&2\n"
            "echo \"feldorin-cli: error: --p 'abc': P must be a decimal number from 0 "
            "to 1\" >&2\nexit 2\n");
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        Dlg().SetToolPath(failing);
        auto text = std::make_shared<QString>();
        WhenModal<QMessageBox>([text](QMessageBox* box) {
            *text = box->text();
            box->accept();
        });
        Run(QStringLiteral("16"), 10, QStringLiteral("0.5"), QStringLiteral("1"));
        QVERIFY2(text->contains(QStringLiteral("P must be")), qPrintable(*text));
        QVERIFY2(!text->contains(QStringLiteral("samples")), qPrintable(*text));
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

    // Thousands of redraws before the tool's message, in pieces as a pipe gives them: the
    // message is said whole and without them.
    void aMessageAfterManyRedrawsIsSaidWhole() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString failing = dir.filePath(QStringLiteral("feldorin-cli"));
        QFile script(failing);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(
            "#!/bin/sh\necho 'feldorin-cli: warning: shared draws' >&2\n"
            "i=0\nwhile [ $i -lt 3000 ]; do\n"
            "  printf '\\r[#.......] %d/3000 samples, p = 0.55' $i >&2\n"
            "  i=$((i + 1))\ndone\n"
            "printf '\\r\\033[2K' >&2\n"
            "echo 'feldorin-cli: error: out of memory' >&2\nexit 1\n");
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        Dlg().SetToolPath(failing);
        auto text = std::make_shared<QString>();
        WhenModal<QMessageBox>([text](QMessageBox* box) {
            *text = box->text();
            box->accept();
        });
        Run(QStringLiteral("16"), 10, QStringLiteral("0.5"), QStringLiteral("1"));
        QCOMPARE(*text, QStringLiteral("feldorin-cli curve завершилась с ошибкой:\n"
                                       "feldorin-cli: warning: shared draws\n"
                                       "feldorin-cli: error: out of memory"));
    }

    // A value refused is said in Russian before any tool runs, and the focus is on its field;
    // the count of samples is typed as a person types it, and taken as typed.
    void fieldsAreCheckedBeforeTheToolRuns_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        const QString samples = FromUtf8(CurveSamplesMessage());
        QTest::newRow("sizes") << "sizes"
                               << "32,abc"
                               << "Размеры: ожидались стороны через запятую, например 32,64,128 "
                                  "или 64x32.";
        QTest::newRow("samples 0") << "samples"
                                   << "0" << samples;
        QTest::newRow("samples a billion") << "samples"
                                           << "1000000000" << samples;
        QTest::newRow("P from above to") << "range"
                                         << "0.65:0.55:0.002"
                                         << "P: в диапазоне «0.65:0.55:0.002» начало больше "
                                            "конца.";
        QTest::newRow("P not a number")
            << "range"
            << "abc"
            << "P: «abc» — не число: ожидались значения от 0 до 1 или диапазоны от:до:шаг через "
               "запятую, например 0.55:0.65:0.002 или 0.5,0.6 (десятичный разделитель — точка).";
        QTest::newRow("seed") << "seed"
                              << "-1" << FromUtf8(std::string(kSeedMessage));
    }
    void fieldsAreCheckedBeforeTheToolRuns() {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QString, message);
        Dlg().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&Dlg()));
        QWidget* target = Dlg().findChild<QWidget*>(field);
        QVERIFY(target != nullptr);
        target->setFocus();
        if (auto* box = qobject_cast<QSpinBox*>(target)) {
            box->selectAll();
            QTest::keyClicks(box, text);
        } else {
            qobject_cast<QLineEdit*>(target)->setText(text);
        }
        auto said = std::make_shared<QString>();
        WhenModal<QMessageBox>([said](QMessageBox* box) {
            *said = box->text();
            box->accept();
        });
        QSignalSpy ended(&Dlg(), &CCurvePlotDlg::RunEnded);
        // The click takes the focus from the field first, as a person's does.
        QTest::mouseClick(&Button("build"), Qt::LeftButton);
        QCOMPARE(*said, message);
        QVERIFY(!Dlg().Running());
        QCOMPARE(Dlg().Process().processId(), qint64(0));
        QCOMPARE(ended.count(), 0);
        QCOMPARE(Dlg().focusWidget(), target);
        auto* edit = qobject_cast<QLineEdit*>(target);
        if (auto* box = qobject_cast<QSpinBox*>(target)) {
            QCOMPARE(box->cleanText(), text);
            edit = box->findChild<QLineEdit*>();
        }
        QCOMPARE(edit->selectedText(), text);
    }

    // What the dialog admits the tool takes, in the form the dialog gives it; what the dialog
    // refuses the tool refuses too.
    void checksAdmitWhatTheToolAdmits() {
        const char* texts[] = {"0.5",         "0,1",
                               "0:1:0.25",    ".5",
                               "5.",          "-0",
                               "1e-400",      "1e-1",
                               "0:1:0.0001",  "0.6:0.6:1e-300",
                               "abc",         "",
                               "0.5,",        "all",
                               "nan",         "inf",
                               "1e400",       "1.5",
                               "-0.1",        "0x1p-1",
                               "0.5:0.6",     "0.5:x:0.1",
                               "0.5:2:0.1",   "0.65:0.55:0.002",
                               "0.5:0.6:0",   "0.5:0.6:-0.1",
                               "0:1:0.00001", "0.5:0.50000000000000011:1e-17",
                               "0.5:0.6:inf"};
        for (const char* text : texts) {
            const CurveParse<std::string> checked = ParseCurveProbabilities(text);
            const int status =
                ToolStatus(checked.ok ? FromUtf8(checked.value) : QString::fromUtf8(text));
            QVERIFY2(status == (checked.ok ? 0 : 2),
                     qPrintable(QStringLiteral("%1: %2").arg(QString::fromUtf8(text),
                                                             FromUtf8(checked.message))));
        }
    }

    // A cancelled run puts back the plot there was, which can still be saved.
    void cancelKeepsThePreviousPlot() {
        Run(QStringLiteral("16"), 10, QStringLiteral("0.5,0.6"), QStringLiteral("1"));
        const std::vector<SizedCurve> previous = Dlg().Curves();
        const QStringList names = SeriesNames(Dlg());
        QCOMPARE(previous.size(), std::size_t(1));
        Type("sizes", QStringLiteral("24, 2048"));
        Type("range", QStringLiteral("0:1:0.001"));
        Samples().setValue(100000);
        QTest::mouseClick(&Button("build"), Qt::LeftButton);
        // Cancelled during the second size, with the first one's curve read.
        QTRY_VERIFY_WITH_TIMEOUT(Dlg().Curves().size() == 1 && Dlg().Curves() != previous,
                                 kRunWaitMs);
        QTest::mouseClick(&Button("cancel"), Qt::LeftButton);
        QVERIFY(!Dlg().Running());
        QVERIFY(Dlg().Curves() == previous);
        QCOMPARE(SeriesNames(Dlg()), names);
        QVERIFY(Button("savePng").isEnabled() && Button("saveCsv").isEnabled());
        QCOMPARE(Status(), QStringLiteral("Отменено после 1 из 2 размеров."));
    }

    // The bar moves while the tool works on one size, as its progress on standard error says.
    void barMovesWithinASize() {
        auto* bar = Dlg().findChild<QProgressBar*>();
        QVERIFY(bar != nullptr);
        QList<int> values;
        connect(bar, &QProgressBar::valueChanged, this, [&values](int v) { values << v; });
        Run(QStringLiteral("256"), 3000, QStringLiteral("0.5:0.7:0.01"), QStringLiteral("1"));
        QVERIFY(Dlg().Failure().isEmpty());
        QCOMPARE(bar->value(), bar->maximum());
        const bool within = std::any_of(values.begin(), values.end(), [bar](int v) {
            return v > bar->minimum() && v < bar->maximum();
        });
        QVERIFY2(within,
                 qPrintable(
                     QStringLiteral("%1 values up to %2").arg(values.size()).arg(bar->maximum())));
    }

    // The count of sizes done, in the noun's form for the count.
    void doneSaysTheSizesInRussian() {
        Run(QStringLiteral("16"), 5, QStringLiteral("0.5"), QStringLiteral("1"));
        QCOMPARE(Status(), QStringLiteral("Готово: 1 размер."));
        Run(QStringLiteral("16,20,24,28"), 5, QStringLiteral("0.5"), QStringLiteral("1"));
        QCOMPARE(Status(), QStringLiteral("Готово: 4 размера."));
    }

    // The save dialogs name their files' kinds as the main window's does.
    void saveDialogsSpellTheirFilters() {
        Run(QStringLiteral("16"), 5, QStringLiteral("0.5"), QStringLiteral("1"));
        const auto filters = [this](const char* button) {
            auto seen = std::make_shared<QStringList>();
            WhenModal<QFileDialog>([seen](QFileDialog* dialog) {
                *seen = dialog->nameFilters();
                dialog->reject();
            });
            QTest::mouseClick(&Button(button), Qt::LeftButton);
            return *seen;
        };
        QCOMPARE(filters("savePng"), QStringList{QStringLiteral("PNG (*.png)")});
        QCOMPARE(filters("saveCsv"), QStringList{QStringLiteral("CSV (*.csv)")});
    }

    // A window of its own: no parent and no transient parent, so that it neither stays above
    // the window that opened it nor minimises with it; it goes when its owner goes.
    void isAWindowOfItsOwn() {
        auto owner = std::make_unique<QWidget>();
        owner->show();
        QVERIFY(QTest::qWaitForWindowExposed(owner.get()));
        QPointer<CCurvePlotDlg> dlg = new CCurvePlotDlg(owner.get());
        dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg.data()));
        QCOMPARE(dlg->parentWidget(), nullptr);
        QCOMPARE(dlg->windowType(), Qt::Window);
        QVERIFY(dlg->windowHandle() != nullptr);
        QCOMPARE(dlg->windowHandle()->transientParent(), nullptr);
        QVERIFY(!dlg->testAttribute(Qt::WA_QuitOnClose));
        owner.reset();
        QVERIFY(dlg.isNull());
    }
};

QTEST_MAIN(CurvePlotTest)
#include "curve_plot_gui_test.moc"
