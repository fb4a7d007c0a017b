// SPDX-License-Identifier: GPL-3.0-or-later
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "res/resource_ids.h"
#include "shell/lattice_params_dlg.h"
#include "tests/shell/gui_test_support.h"

using namespace feldorin;
using namespace feldorin::test;

// Drives the real parameters dialog with keys, clicks and pasted text, and checks its layout, its
// focus order, its answers to bad input and the members it hands back. Every test that needs a
// dialog calls Open, which builds a new one and returns while it is still on screen. Key sends to
// whatever holds the focus, so the focus left by one step decides what the next key does. Where a
// refusal is expected, WhenModal is set up before the click on OK, because the message box has to
// be answered while that click is still being handled. The dialog is dropped after each test, so
// no text or focus carries over.
class LatticeParamsDlgTest : public QObject {
    Q_OBJECT

  private:
    // Null until Open fills it and again after cleanup, so Dialog, Field and Button may be used
    // only after Open.
    std::unique_ptr<CLatticeParamsDlg> m_dialog;

    CLatticeParamsDlg& Dialog() { return *m_dialog; }
    QLineEdit* Field(int id) { return m_dialog->Field(id); }
    // Compares the whole caption, and gives null when no button has it, which layoutAndTexts uses
    // to notice a missing button.
    QPushButton* Button(const QString& text) {
        for (QPushButton* b : m_dialog->findChildren<QPushButton*>()) {
            if (b->text() == text)
                return b;
        }
        return nullptr;
    }

    // Shows the dialog as the window does, prefilled.
    void Open(std::uint32_t x, std::uint32_t y, double p) {
        m_dialog = std::make_unique<CLatticeParamsDlg>();
        // Set before open(), since the fields are expected to show these values as soon as the
        // dialog is up.
        m_dialog->m_nSizeX = x;
        m_dialog->m_nSizeY = y;
        m_dialog->m_dProbability = p;
        // open() returns at once, whereas exec() would hold the test here until the dialog closed.
        m_dialog->open();
        // Until the window is active the application has no focus widget, and Key would have
        // nothing to send to.
        QVERIFY(QTest::qWaitForWindowActive(m_dialog.get()));
    }

    // Presses a key where the focus is, as a person would.
    void Key(Qt::Key key) { QTest::keyClick(QApplication::focusWidget(), key); }

  private slots:
    void cleanup() {
        CancelPending();
        m_dialog.reset();
    }

    void layoutAndTexts() {
        Open(300, 300, 0.5);
        QCOMPARE(Dialog().windowTitle(), QStringLiteral("Параметры решетки"));
        QStringList labels;
        for (const QLabel* l : Dialog().findChildren<QLabel*>())
            labels << l->text();
        for (const char* text : {"Размер по X", "Размер по Y", "Вероятность P"}) {
            // The label is named in the failure output, as the loop alone would not tell which
            // text was missing.
            QVERIFY2(labels.contains(QString::fromUtf8(text)), text);
        }
        QVERIFY(Button("OK") && Button(QStringLiteral("Отмена")));
        // The default button is the one Enter presses from inside a field, which
        // acceptsEditedValuesWithEnterInAField depends on.
        QVERIFY(Button("OK")->isDefault());
        // Rows X, Y, P top to bottom, buttons below.
        const int x = Field(IDC_SIZE_X)->geometry().top();
        const int y = Field(IDC_SIZE_Y)->geometry().top();
        const int p = Field(IDC_PROBABILITY)->geometry().top();
        // geometry() is relative to the parent widget, so this comparison holds only while the
        // fields and OK share one parent.
        QVERIFY(x < y && y < p && p < Button("OK")->geometry().top());
        for (const int id : {IDC_SIZE_X, IDC_SIZE_Y, IDC_PROBABILITY}) {
            // Long enough for any prefill used here: 1/3 takes 17 characters and the largest size
            // takes 10.
            QCOMPARE(Field(id)->maxLength(), 31);
        }
    }

    void prefill_data() {
        QTest::addColumn<uint>("x");
        QTest::addColumn<uint>("y");
        QTest::addColumn<double>("p");
        QTest::addColumn<QStringList>("shown");
        // The u suffix is needed: QTest checks each value against its column's type, and a plain
        // 300 is an int.
        QTest::newRow("defaults") << 300u << 300u << 0.5 << QStringList{"300", "300", "0.5"};
        QTest::newRow("lattice present")
            << 640u << 480u << 0.592746 << QStringList{"640", "480", "0.592746"};
        // 4294967295 is above the 999999999 that X accepts, so prefilling must show a member as it
        // is, without checking its range.
        QTest::newRow("fifteen digits") << 4294967295u << 50u << (1.0 / 3.0)
                                        << QStringList{"4294967295", "50", "0.333333333333333"};
    }

    void prefill() {
        QFETCH(uint, x);
        QFETCH(uint, y);
        QFETCH(double, p);
        QFETCH(QStringList, shown);
        Open(x, y, p);
        QCOMPARE((QStringList{Field(IDC_SIZE_X)->text(), Field(IDC_SIZE_Y)->text(),
                              Field(IDC_PROBABILITY)->text()}),
                 shown);
    }

    void opensOnOkAndTabVisitsCancelYXP() {
        Open(300, 300, 0.5);
        QCOMPARE(QApplication::focusWidget(), Button("OK"));
        // Starts after OK, which has the focus at opening. Y comes before X although X stands
        // above it, and OK at the end shows that the chain closes.
        const QList<QWidget*> order{Button(QStringLiteral("Отмена")), Field(IDC_SIZE_Y),
                                    Field(IDC_SIZE_X), Field(IDC_PROBABILITY), Button("OK")};
        for (QWidget* next : order) {
            Key(Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }
    }

    void enterAcceptsThePrefilledValues() {
        Open(300, 300, 0.5);
        // OK holds the focus at opening, so Return presses it without a field being touched.
        Key(Qt::Key_Return);
        QCOMPARE(Dialog().result(), int(QDialog::Accepted));
        QVERIFY(!Dialog().isVisible());
        // Closing only hides the dialog; m_dialog still owns it, so its result and members can be
        // read afterwards.
        QCOMPARE(Dialog().m_nSizeX, 300u);
        QCOMPARE(Dialog().m_nSizeY, 300u);
        QCOMPARE(Dialog().m_dProbability, 0.5);
    }

    void acceptsEditedValuesWithEnterInAField() {
        Open(300, 300, 0.5);
        // The blanks before X and after Y must not spoil the numbers. 1000000000 is one more than
        // X may be, but is valid for Y.
        Field(IDC_SIZE_X)->setText(" 999999999");
        Field(IDC_SIZE_Y)->setText("1000000000\t");
        // setText does not move the focus, which would otherwise still be on OK when Enter is
        // pressed.
        Field(IDC_PROBABILITY)->setFocus();
        // With the old text selected, the typed 1 replaces 0.5 instead of being added to it.
        Field(IDC_PROBABILITY)->selectAll();
        QTest::keyClicks(Field(IDC_PROBABILITY), "1");
        Key(Qt::Key_Enter);
        QCOMPARE(Dialog().result(), int(QDialog::Accepted));
        QCOMPARE(Dialog().m_nSizeX, 999999999u);
        QCOMPARE(Dialog().m_nSizeY, 1000000000u);
        QCOMPARE(Dialog().m_dProbability, 1.0);
    }

    void cancelDiscardsWhatWasTyped() {
        Open(640, 480, 0.25);
        // Not a number, so this also shows that Cancel closes without checking: no answer to a
        // message box is set up here.
        Field(IDC_SIZE_X)->setText("abc");
        Field(IDC_PROBABILITY)->setText("0.75");
        QTest::mouseClick(Button(QStringLiteral("Отмена")), Qt::LeftButton);
        QCOMPARE(Dialog().result(), int(QDialog::Rejected));
        QCOMPARE(Dialog().m_nSizeX, 640u);
        QCOMPARE(Dialog().m_dProbability, 0.25);
    }

    void escapeCancels() {
        Open(300, 300, 0.5);
        Key(Qt::Key_Escape);
        QCOMPARE(Dialog().result(), int(QDialog::Rejected));
    }

    // A one-line field takes no line break or other control character, typed or pasted: what it
    // shows is what it holds.
    void pastedControlCharactersAreDropped() {
        Open(300, 300, 0.5);
        QLineEdit* x = Field(IDC_SIZE_X);
        x->setFocus();
        x->selectAll();
        // Pasted over the selected 300, this leaves 400 once the tab, the carriage return and the
        // line feed are gone.
        QApplication::clipboard()->setText(QStringLiteral("4\t0\r0\n"));
        QTest::keySequence(x, QKeySequence::Paste);
        QCOMPARE(x->text(), QStringLiteral("400"));
        QTest::keyClick(x, Qt::Key_J, Qt::ControlModifier);  // a typed line feed
        QCOMPARE(x->text(), QStringLiteral("400"));
        Key(Qt::Key_Return);
        QCOMPARE(Dialog().result(), int(QDialog::Accepted));
        QCOMPARE(Dialog().m_nSizeX, 400u);
    }

    void fieldsTakeAtMost31Characters() {
        Open(300, 300, 0.5);
        QLineEdit* x = Field(IDC_SIZE_X);
        x->setFocus();
        x->selectAll();
        QTest::keyClicks(x, QString(40, '7'));
        QCOMPARE(x->text().size(), 31);
    }

    // The columns run P, X, Y, the order of the checks, not the order of the rows on screen. Each
    // row names the one field and message expected.
    void validationFailures_data() {
        QTest::addColumn<QString>("p");
        QTest::addColumn<QString>("x");
        QTest::addColumn<QString>("y");
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("message");
        const QString pRange = QStringLiteral("Введите число от 0 до 1.");
        const QString xRange = QStringLiteral("Введите целое число от 50 до 999999999.");
        const QString yRange = QStringLiteral("Введите целое число от 50 до 4294967295.");
        const QString number = QStringLiteral("Введите число.");
        const QString unsignedNumber = QStringLiteral("Введите целое число без знака.");
        QTest::newRow("P comma") << "0,5"
                                 << "300"
                                 << "300" << IDC_PROBABILITY << number;
        QTest::newRow("P above") << "1.5"
                                 << "300"
                                 << "300" << IDC_PROBABILITY << pRange;
        QTest::newRow("P below") << "-0.1"
                                 << "300"
                                 << "300" << IDC_PROBABILITY << pRange;
        // 49 is too small for X as well, but P is checked first and only its message may appear.
        QTest::newRow("P and X bad") << "2"
                                     << "49"
                                     << "300" << IDC_PROBABILITY << pRange;
        QTest::newRow("X below") << "0.5"
                                 << "49"
                                 << "300" << IDC_SIZE_X << xRange;
        QTest::newRow("X above") << "0.5"
                                 << "1000000000"
                                 << "300" << IDC_SIZE_X << xRange;
        QTest::newRow("X minus") << "0.5"
                                 << "-300"
                                 << "300" << IDC_SIZE_X << unsignedNumber;
        // One more than 32 bits can hold. The text is still all digits, so the answer is the range
        // message and not the one about unsigned numbers.
        QTest::newRow("X beyond 32 bits") << "0.5"
                                          << "4294967296"
                                          << "300" << IDC_SIZE_X << xRange;
        // An empty X counts as no number at all, not as a value below 50.
        QTest::newRow("X and Y bad") << "0.5"
                                     << ""
                                     << "x" << IDC_SIZE_X << unsignedNumber;
        QTest::newRow("Y below") << "0.5"
                                 << "300"
                                 << "49" << IDC_SIZE_Y << yRange;
        QTest::newRow("Y beyond 32 bits") << "0.5"
                                          << "300"
                                          << "99999999999" << IDC_SIZE_Y << yRange;
        QTest::newRow("Y empty") << "0.5"
                                 << "300"
                                 << " " << IDC_SIZE_Y << unsignedNumber;
    }

    void validationFailures() {
        QFETCH(QString, p);
        QFETCH(QString, x);
        QFETCH(QString, y);
        QFETCH(int, field);
        QFETCH(QString, message);
        Open(300, 300, 0.5);
        Field(IDC_PROBABILITY)->setText(p);
        Field(IDC_SIZE_X)->setText(x);
        Field(IDC_SIZE_Y)->setText(y);
        // Shared by the test and the handler, so the list exists for as long as either may use it.
        auto seen = std::make_shared<QStringList>();
        WhenModal<QMessageBox>([seen](QMessageBox* box) {
            *seen << box->windowTitle() << box->text();
            box->button(QMessageBox::Ok)->click();
        });
        QTest::mouseClick(Button("OK"), Qt::LeftButton);
        // Exactly one title and one text: a second message would make the list longer and fail the
        // comparison.
        QCOMPARE(*seen, (QStringList{QCoreApplication::applicationName(), message}));
        QVERIFY(Dialog().isVisible());
        // Asks the dialog and not the application, because a window remembers its focus widget
        // even while it is not the active one.
        QCOMPARE(Dialog().focusWidget(), Field(field));
        // The refused text is selected as a whole, so typing replaces it.
        QCOMPARE(Field(field)->selectedText(), Field(field)->text());
        // The members are untouched until every check passes.
        QCOMPARE(Dialog().m_nSizeX, 300u);
        QCOMPARE(Dialog().m_dProbability, 0.5);
    }

    void correctingPThenRevealsX() {
        Open(300, 300, 0.5);
        Field(IDC_PROBABILITY)->setText("7");
        Field(IDC_SIZE_X)->setText("10");
        auto seen = std::make_shared<QStringList>();
        auto answer = [seen](QMessageBox* box) {
            *seen << box->text();
            box->button(QMessageBox::Ok)->click();
        };
        // Set up once for each click, as each refused OK brings one box.
        WhenModal<QMessageBox>(answer);
        QTest::mouseClick(Button("OK"), Qt::LeftButton);
        // X still holds 10, so the second click passes P and stops at X.
        Field(IDC_PROBABILITY)->setText("0.5");
        WhenModal<QMessageBox>(answer);
        QTest::mouseClick(Button("OK"), Qt::LeftButton);
        QCOMPARE(*seen, (QStringList{QStringLiteral("Введите число от 0 до 1."),
                                     QStringLiteral("Введите целое число от 50 до 999999999.")}));
        QCOMPARE(Dialog().focusWidget(), Field(IDC_SIZE_X));
    }
};

QTEST_MAIN(LatticeParamsDlgTest)
#include "lattice_params_dlg_gui_test.moc"
