// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/shell/gui_test_support.h"

#include <QAction>
#include <QLineEdit>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include "res/resource_ids.h"
#include "shell/lattice_params_dlg.h"

namespace feldorin::test {

// Lets a test answer windows that block it. Each answer is queued first as a named timer, and it
// fires inside the event loop that the menu or dialog itself runs, so the queueing has to come
// before the click that opens the window. The frame helpers build on this: AcceptParams queues the
// dialog's answer, then RightClickAndChoose queues the menu's and clicks. CancelPending finds
// leftover polls by that name among the children of qApp, so an application object must exist.
void WhenShown(std::function<QWidget*()> find, std::function<void(QWidget*)> act,
               std::shared_ptr<bool> done) {
    auto* timer = new QTimer(qApp);
    timer->setObjectName(QStringLiteral("WhenShown"));
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, timer, [=] {
        QWidget* w = find();
        if (w == nullptr || !w->isVisible()) {
            // At 5 ms a poll, the 501st miss gives up after roughly 2.5 s; `act` never runs and
            // `done` stays false.
            if (++*tries > 500) {
                timer->deleteLater();
                timer->stop();
            }
            return;
        }
        // Stopped before `act`, which may enter a nested event loop where a running timer would
        // fire again and act twice. Deletion is deferred because this lambda belongs to the
        // timer's connection.
        timer->stop();
        timer->deleteLater();
        if (done) {
            *done = true;
        }
        act(w);
    });
    timer->start(5);
}

void CancelPending() {
    for (QTimer* timer : qApp->findChildren<QTimer*>(QStringLiteral("WhenShown"))) {
        timer->stop();
        // deleteLater waits for the event loop, so the name is cleared to keep a second call from
        // finding the same timer.
        timer->setObjectName({});
        timer->deleteLater();
    }
}

QStringList MenuTexts(const QMenu* menu) {
    QStringList texts;
    for (const QAction* a : menu->actions()) {
        texts << (a->isSeparator()
                      ? QStringLiteral("-")
                      : (a->isChecked() ? QStringLiteral("[x] ") : QString()) + a->text());
    }
    return texts;
}

MenuSeen RightClickAndChoose(CLatticeFrame& frame, const QString& choice, QPoint point) {
    // Shared with the queued lambda, which can outlive this call when no menu opens.
    auto seen = std::make_shared<MenuSeen>();
    WhenShown([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); },
              [seen, choice](QWidget* w) {
                  auto* menu = static_cast<QMenu*>(w);
                  seen->shown = true;
                  seen->texts = MenuTexts(menu);
                  seen->topLeft = menu->geometry().topLeft();
                  for (QAction* a : menu->actions()) {
                      if (!choice.isEmpty() && a->text() == choice) {
                          QTest::mouseClick(menu, Qt::LeftButton, {},
                                            menu->actionGeometry(a).center());
                          return;
                      }
                  }
                  menu->close();
              });
    QTest::mouseClick(&frame, Qt::RightButton, {}, point);
    return *seen;
}

void AcceptParams(CLatticeFrame& frame, const QString& x, const QString& y, const QString& p) {
    WhenModal<CLatticeParamsDlg>([=](CLatticeParamsDlg* dialog) {
        dialog->Field(IDC_SIZE_X)->setText(x);
        dialog->Field(IDC_SIZE_Y)->setText(y);
        dialog->Field(IDC_PROBABILITY)->setText(p);
        dialog->accept();
    });
    RightClickAndChoose(frame, QStringLiteral("Параметры решетки..."));
}

std::unique_ptr<CLatticeFrame> ShowFrame(SimulationState& state) {
    auto frame = std::make_unique<CLatticeFrame>(state);
    frame->resize(640, 480);
    frame->show();
    if (!QTest::qWaitForWindowExposed(frame.get())) {
        return nullptr;
    }
    return frame;
}

QImage Grab(QWidget& widget) {
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

std::uint32_t Word(const QImage& image, int x, int y) {
    const QRgb rgb = image.pixel(x, y);
    // QRgb keeps red in the high colour byte, so the channels are swapped: red 0x12, green 0x34,
    // blue 0x56 give 0x00563412.
    return static_cast<std::uint32_t>(qRed(rgb)) | static_cast<std::uint32_t>(qGreen(rgb)) << 8 |
           static_cast<std::uint32_t>(qBlue(rgb)) << 16;
}

QImage RenderCopiedCommand(const QString& cli, const QString& command, const QString& output,
                           QString& failure) {
    QStringList arguments = QProcess::splitCommand(command).mid(1);
    // Relies on the command ending with its output path.
    arguments.last() = output;
    QProcess process;
    process.start(cli, arguments);
    // waitForFinished is also false when the program could not start.
    if (!process.waitForFinished(20000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        failure = QStringLiteral("%1 failed: %2").arg(command, process.readAllStandardError());
        return {};
    }
    return QImage(output);
}

}  // namespace feldorin::test
