// SPDX-License-Identifier: GPL-3.0-or-later
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include "shell/curve_plot_dlg.h"
#include "shell/lattice_app.h"
#include "shell/lattice_frame.h"
#include "shell/lattice_panel.h"
#include "tests/shell/gui_test_support.h"

using namespace feldorin;
using namespace feldorin::test;

// Runs under the program's own application object, as the program does.
class LatticeAppTest : public QObject {
    Q_OBJECT

  private slots:
    // Follows one run of the program from InitInstance to the end of exec, on the application
    // object that main created.
    void startsTheWindowAndEndsWhenItCloses() {
        auto& app = static_cast<CLatticeApp&>(*qApp);
        QCOMPARE(QCoreApplication::applicationName(),
                 QFileInfo(QCoreApplication::applicationFilePath()).fileName());
        // Set before the window exists, so that each seed drawn in this test is 7.
        app.State().clock = [] { return 7u; };
        QVERIFY(app.InitInstance());
        // A guarded pointer, because closing is expected to delete the frame and the checks after
        // exec need to see it become null.
        QPointer<CLatticeFrame> frame = app.MainFrame();
        QVERIFY(frame);
        QVERIFY(QTest::qWaitForWindowExposed(frame.data()));
        QCOMPARE(frame->windowTitle(), QStringLiteral("Фельдорин"));
        QCOMPARE(frame->windowState(), Qt::WindowNoState);
        const QList<QSize> sizes = frame->windowIcon().availableSizes();
        QVERIFY(sizes.contains(QSize(16, 16)) && sizes.contains(QSize(32, 32)));
        AcceptParams(*frame, "60", "60", "0.75");
        QVERIFY(app.State().lattice);
        // Closing the only window ends the message loop and releases the state.
        QTimer::singleShot(0, frame.data(), [frame] { frame->close(); });
        // The zero timer above fires only once this loop runs, so the close happens inside exec,
        // as it would for a user.
        QCOMPARE(app.exec(), 0);
        QVERIFY(frame.isNull());
        QVERIFY(!app.State().lattice && !app.State().colours);
    }

    // Qt's own dialogs speak Russian: the file dialog's labels and buttons, in any locale.
    void qtsOwnTextsAreRussian() {
        QCOMPARE(QCoreApplication::translate("QFileDialog", "Look in:"),
                 QStringLiteral("Перейти к:"));
        QFileDialog dialog(nullptr, QStringLiteral("Сохранить"), QString(),
                           QStringLiteral("PNG (*.png)"));
        // Qt then builds the dialog from its own widgets, whose labels and buttons can be searched
        // below.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        QStringList texts;
        for (const QLabel* label : dialog.findChildren<QLabel*>()) {
            texts << label->text();
        }
        for (const QPushButton* button :
             dialog.findChild<QDialogButtonBox*>()->findChildren<QPushButton*>()) {
            texts << button->text();
        }
        // Whole strings are compared, so the mnemonic ampersands have to be part of the English
        // texts.
        for (const char* english :
             {"Look in:", "File &name:", "Files of type:", "&Save", "Cancel"}) {
            QVERIFY2(!texts.contains(QString::fromLatin1(english)), english);
        }
        // Without one text that must be present, an empty list would pass the loop above.
        QVERIFY2(texts.contains(QStringLiteral("Отмена")), qPrintable(texts.join(u'|')));
    }

    // The curve window is one of the program's own: the main window can be raised above it,
    // and closing the main window ends the program with the curve window open.
    void closingTheMainWindowEndsTheProgramWithTheCurveWindowOpen() {
        auto& app = static_cast<CLatticeApp&>(*qApp);
        QVERIFY(app.InitInstance());
        QPointer<CLatticeFrame> frame = app.MainFrame();
        QVERIFY(QTest::qWaitForWindowExposed(frame.data()));
        QTest::keyClick(frame.data(), Qt::Key_F2);
        QVERIFY(frame->Panel() != nullptr);
        frame->Panel()->OpenCurvePlot();
        QPointer<CCurvePlotDlg> curve = frame->Panel()->CurvePlot();
        QVERIFY(QTest::qWaitForWindowExposed(curve.data()));
        // Window systems keep a transient window above its parent, so the curve window may have
        // neither a parent widget nor a transient parent.
        QCOMPARE(curve->parentWidget(), nullptr);
        QCOMPARE(curve->windowHandle()->transientParent(), nullptr);
        QTimer::singleShot(0, frame.data(), [frame] { frame->close(); });
        QTimer stuck;
        stuck.setSingleShot(true);
        // If the open curve window kept the program alive, exec would never return. After 10 s
        // this ends it with 1, and the comparison with 0 fails instead of hanging.
        connect(&stuck, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        stuck.start(10000);
        QCOMPARE(app.exec(), 0);
        QVERIFY(frame.isNull());
        QVERIFY(curve.isNull());
    }
};

int main(int argc, char** argv) {
    // Constructed before any test runs, since the tests cast qApp to this type.
    CLatticeApp app(argc, argv);
    LatticeAppTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "lattice_app_gui_test.moc"
