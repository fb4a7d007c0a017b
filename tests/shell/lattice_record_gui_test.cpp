// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures out and seeds in: Ctrl+S and Ctrl+C at the zoom factor with how the picture was made in
// its text fields, Ctrl+Shift+C the feldorin-cli command that draws it, Ctrl+R a lattice again
// from its seed.
#include <QClipboard>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <vector>

#include "picture/calm_colours.h"
#include "picture/compose_image.h"
#include "shell/lattice_frame.h"
#include "shell/seed_dlg.h"
#include "tests/shell/gui_test_support.h"

using namespace feldorin;
using namespace feldorin::test;

namespace {

// The first pixel of `image` that is not the picture rule's at `factor`, or an empty string; in
// the calm colours when `calm`.
QString FirstDifference(const QImage& image, const SimulationState& state, DisplayFlags flags,
                        std::uint32_t factor, bool calm = false) {
    const Matrix& lattice = *state.lattice;
    // rows counts the cells along x and cols those along y, so 60 × 60 cells at factor 3 must give
    // 180 × 180 pixels. The loop below relies on this, since it takes its index into the composed
    // picture from image coordinates.
    if (image.width() != int(lattice.rows * factor) ||
        image.height() != int(lattice.cols * factor)) {
        return QStringLiteral("size %1 × %2").arg(image.width()).arg(image.height());
    }
    // One word for each cell, without zoom; the factor comes in only when pixels are looked up.
    std::vector<std::uint32_t> picture(lattice.Size());
    if (calm) {
        ComposeImageWith(state, flags, CalmColours(state).data(), picture.data(), lattice.rows);
    } else {
        ComposeImage(state, flags, picture.data(), lattice.rows);
    }
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Whole-number division maps each block of factor × factor pixels to one cell. At
            // factor 3 with 60 cells a row, pixel 7,4 falls in cell 2,1, which is word 1 × 60 + 2
            // = 62.
            const std::uint32_t want =
                picture[std::size_t(y / int(factor)) * lattice.rows + std::size_t(x / int(factor))];
            if (Word(image, x, y) != want) {
                return QStringLiteral("pixel %1,%2").arg(x).arg(y);
            }
        }
    }
    return {};
}

// Call this before the action that opens the box. The string returned is empty until the box has
// been answered; it is shared because the handler runs after this function has returned.
std::shared_ptr<QString> AnswerWarning() {
    auto text = std::make_shared<QString>();
    WhenModal<QMessageBox>([text](QMessageBox* box) {
        *text = box->text();
        box->button(QMessageBox::Ok)->click();
    });
    return text;
}

}  // namespace

// Each test gets a frame of its own from init and cleanup, while the directory and the file
// counter last as long as the test object. Expected pixels are composed anew from m_state by
// FirstDifference, so a saved, copied or drawn picture is measured against the state and not
// against the screen.
class LatticeRecordTest : public FrameTest {
    Q_OBJECT

  private:
    QTemporaryDir m_dir;
    // Not reset between tests, because they all save into the same directory.
    int m_nSaved = 0;

    // A 60 × 60 lattice with its path and displacement, zoomed to 3.
    void MakeZoomedPicture() {
        AcceptParams(Frame(), "60", "60", "0.75");
        // The order of these two choices matters: the copied command lists them as disp,path.
        RightClickAndChoose(Frame(), kDisplacement);
        RightClickAndChoose(Frame(), kPath);
        QTest::keyClick(&Frame(), Qt::Key_Equal, Qt::ControlModifier);
        QTest::keyClick(&Frame(), Qt::Key_Equal, Qt::ControlModifier);
        QCOMPARE(Frame().View().Factor(), 3u);
    }

    QString Save() {
        // A new name each time: an existing file would make the dialog ask before replacing it.
        const QString file = m_dir.filePath(QStringLiteral("saved-%1.png").arg(++m_nSaved));
        // Set up before Ctrl+S, so that the answer is ready when the file dialog opens.
        WhenModal<QFileDialog>([file](QFileDialog* dialog) {
            dialog->selectFile(file);
            // accept is protected in QFileDialog, so it is called by name through the meta-object.
            QMetaObject::invokeMethod(dialog, "accept");
        });
        QTest::keyClick(&Frame(), Qt::Key_S, Qt::ControlModifier);
        // The name comes back whether or not a file was written; a caller finds out by loading it
        // and testing for a null image.
        return file;
    }

  private slots:
    void init() {
        QVERIFY(m_dir.isValid());
        // Adds before it returns, so the first call gives 1766189800 and each later one 1000 more.
        // Runs repeat exactly, and a new lattice gets a different seed, which
        // seedDialogDrawsAnEarlierLatticeAgain needs.
        QVERIFY(StartFrame([seed = 1766188800u]() mutable { return seed += 1000; }));
    }
    void cleanup() { EndFrame(); }

    void savedPngReadsBackWithItsRecord() {
        MakeZoomedPicture();
        const QImage saved(Save());
        QVERIFY(!saved.isNull());
        QCOMPARE(FirstDifference(saved, m_state, Frame().Flags(), 3), QString());
        QCOMPARE(saved.text(QStringLiteral("Size")), QStringLiteral("60x60"));
        QCOMPARE(saved.text(QStringLiteral("P")), QStringLiteral("0.75"));
        QCOMPARE(saved.text(QStringLiteral("Seed")), QString::number(Frame().Seed()));
        QCOMPARE(saved.text(QStringLiteral("Layers")),
                 QStringLiteral("clusters,displacement,path"));
        QCOMPARE(saved.text(QStringLiteral("Scale")), QStringLiteral("3"));

        QTest::keyClick(&Frame(), Qt::Key_C, Qt::ControlModifier);
        const QImage copied = QGuiApplication::clipboard()->image();
        QCOMPARE(FirstDifference(copied, m_state, Frame().Flags(), 3), QString());
    }

    // The command line copied draws, through the real feldorin-cli, the picture the window saves.
    void copiedCommandDrawsTheSamePicture() {
        MakeZoomedPicture();
        // A second search, so the command must list path twice to arrive at the path now shown.
        RightClickAndChoose(Frame(), QStringLiteral("Найти новый путь"));
        RightClickAndChoose(Frame(), QStringLiteral("Оставить максимальный кластер"));
        const QImage saved(Save());
        QTest::keyClick(&Frame(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        const QString command = QGuiApplication::clipboard()->text();
        QCOMPARE(command, QStringLiteral("feldorin-cli render --size 60x60 --p 0.75 --seed %1 "
                                         "--ops disp,path,path --max-cluster --scale 3 -o "
                                         "picture.png")
                              .arg(Frame().Seed()));
        QString failure;
        // Runs the program itself on the copied text, with the output file placed in the test's
        // own directory.
        const QImage drawn =
            RenderCopiedCommand(QStringLiteral(FELDORIN_CLI), command,
                                m_dir.filePath(QStringLiteral("picture.png")), failure);
        QVERIFY2(!drawn.isNull(), qPrintable(failure));
        QCOMPARE(drawn.size(), saved.size());
        // Measured against the composed state, as the saved picture is in
        // savedPngReadsBackWithItsRecord.
        QCOMPARE(FirstDifference(drawn, m_state, Frame().Flags(), 3), QString());
    }

    // In the calm colouring the saved picture names it, and the command copied draws the same
    // pixels; with the largest cluster alone on show the colouring is not seen, nor named.
    void calmColouringIsSavedAndCopiedAsShown() {
        MakeZoomedPicture();
        Frame().SetCalmColours(true);
        const QImage saved(Save());
        QCOMPARE(FirstDifference(saved, m_state, Frame().Flags(), 3, true), QString());
        // Without this, the check above would also pass if the calm colours were the same as the
        // usual ones.
        QVERIFY(FirstDifference(saved, m_state, Frame().Flags(), 3) != QString());
        QCOMPARE(saved.text(QStringLiteral("Layers")),
                 QStringLiteral("calm-clusters,displacement,path"));
        QTest::keyClick(&Frame(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(FirstDifference(QGuiApplication::clipboard()->image(), m_state, Frame().Flags(), 3,
                                 true),
                 QString());

        QTest::keyClick(&Frame(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        const QString command = QGuiApplication::clipboard()->text();
        QCOMPARE(command, QStringLiteral("feldorin-cli render --size 60x60 --p 0.75 --seed %1 "
                                         "--ops disp,path --colours calm --scale 3 -o picture.png")
                              .arg(Frame().Seed()));
        QString failure;
        const QImage drawn =
            RenderCopiedCommand(QStringLiteral(FELDORIN_CLI), command,
                                m_dir.filePath(QStringLiteral("calm.png")), failure);
        QVERIFY2(!drawn.isNull(), qPrintable(failure));
        QCOMPARE(drawn.size(), saved.size());
        // QImage's comparison fails when the formats differ, and the two files may load in
        // different ones. Converting both leaves only the colours to compare.
        QCOMPARE(drawn.convertToFormat(QImage::Format_RGB32),
                 saved.convertToFormat(QImage::Format_RGB32));

        // The calm colouring stays switched on here, so its absence from the fields and the
        // command comes from showing the largest cluster alone. The menu item is a toggle, and the
        // same choice further down brings all the clusters back.
        RightClickAndChoose(Frame(), kMaxCluster);
        QCOMPARE(QImage(Save()).text(QStringLiteral("Layers")),
                 QStringLiteral("max-cluster,displacement,path"));
        QTest::keyClick(&Frame(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(!QGuiApplication::clipboard()->text().contains(QStringLiteral("--colours")));

        // Back to the program's colours: the fields and the command as they always were.
        RightClickAndChoose(Frame(), kMaxCluster);
        Frame().SetCalmColours(false);
        QCOMPARE(QImage(Save()).text(QStringLiteral("Layers")),
                 QStringLiteral("clusters,displacement,path"));
        QTest::keyClick(&Frame(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(!QGuiApplication::clipboard()->text().contains(QStringLiteral("--colours")));
    }

    void seedDialogDrawsAnEarlierLatticeAgain() {
        // Unequal sides, so that a mix-up of x and y would show.
        AcceptParams(Frame(), "80", "70", "0.75");
        const std::uint32_t first = Frame().Seed();
        // A copy of the cells, because the state's lattice is about to be replaced.
        const std::vector<std::int32_t> earlier(m_state.lattice->begin(), m_state.lattice->end());
        RightClickAndChoose(Frame(), kInit);
        // If the seed had stayed the same, getting the earlier lattice back would prove nothing.
        QVERIFY(Frame().Seed() != first);
        // Puts a path on show, so that the check on the path flag below can see the redraw take it
        // away.
        RightClickAndChoose(Frame(), kPath);

        auto prefill = std::make_shared<QString>();
        auto refused = std::make_shared<QString>();
        auto stayed = std::make_shared<bool>(false);
        WhenModal<CSeedDlg>([=](CSeedDlg* dialog) {
            *prefill = dialog->Field()->text();
            // Set up inside the handler, once the seed dialog is open, so that it meets the
            // warning and not the seed dialog.
            auto warning = AnswerWarning();
            // One more than the largest 32-bit seed. accept() has to leave the dialog open with
            // this text selected, ready for a second try.
            dialog->Field()->setText(QStringLiteral("4294967296"));
            dialog->accept();
            *refused = *warning;
            *stayed = dialog->isVisible() && dialog->focusWidget() == dialog->Field() &&
                      dialog->Field()->selectedText() == QStringLiteral("4294967296");
            // The same dialog now gets the first lattice's seed, and this accept() closes it.
            dialog->Field()->setText(QString::number(first));
            dialog->accept();
        });
        // Read before Ctrl+R, since the frame's seed has changed by the time the prefilled text is
        // compared.
        const std::uint32_t shown = Frame().Seed();
        QTest::keyClick(&Frame(), Qt::Key_R, Qt::ControlModifier);
        QCOMPARE(*prefill, QString::number(shown));
        QCOMPARE(*refused, QStringLiteral("Введите целое число от 0 до 4294967295."));
        QVERIFY(*stayed);
        QCOMPARE(Frame().Seed(), first);
        QVERIFY(!Frame().Flags().path);
        // Compares every cell, as an equal seed alone would not show that the lattice was drawn
        // again.
        QVERIFY(std::vector<std::int32_t>(m_state.lattice->begin(), m_state.lattice->end()) ==
                earlier);
        // Factor 1, because the frame's picture holds one pixel for each cell.
        QCOMPARE(FirstDifference(Frame().Picture()->copy(), m_state, Frame().Flags(), 1),
                 QString());
    }
};

QTEST_MAIN(LatticeRecordTest)
#include "lattice_record_gui_test.moc"
