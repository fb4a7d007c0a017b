// SPDX-License-Identifier: GPL-3.0-or-later
#include <QFileInfo>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include "shell/lattice_app.h"
#include "shell/lattice_frame.h"
#include "tests/shell/gui_test_support.h"

using namespace feldorin;
using namespace feldorin::test;

// Runs under the program's own application object, as the program does.
class LatticeAppTest : public QObject {
    Q_OBJECT

  private slots:
    void startsTheWindowAndEndsWhenItCloses() {
        auto& app = static_cast<CLatticeApp&>(*qApp);
        QCOMPARE(QCoreApplication::applicationName(),
                 QFileInfo(QCoreApplication::applicationFilePath()).fileName());
        app.State().clock = [] { return 7u; };
        QVERIFY(app.InitInstance());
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
        QCOMPARE(app.exec(), 0);
        QVERIFY(frame.isNull());
        QVERIFY(!app.State().lattice && !app.State().colours);
    }
};

int main(int argc, char** argv) {
    CLatticeApp app(argc, argv);
    LatticeAppTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "lattice_app_gui_test.moc"
