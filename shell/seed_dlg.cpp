// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/seed_dlg.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "shell/rules/lattice_params.h"
#include "shell/rules/picture_record.h"
#include "shell/single_line_validator.h"

// Asks for a number in a single field and hands it back through m_nSeed. Showing the dialog copies
// m_nSeed into the field, and accept() copies it back only once the text has parsed, so a
// cancelled or refused entry leaves m_nSeed as it was.
CSeedDlg::CSeedDlg(QWidget* parent) : QDialog(parent), m_pField(new QLineEdit(this)) {
    setWindowTitle(QStringLiteral("Зерно"));
    m_pField->setMaxLength(static_cast<int>(feldorin::kMaxFieldLength));
    m_pField->setAlignment(Qt::AlignRight);
    m_pField->setValidator(new CSingleLineValidator(m_pField));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    connect(buttons, &QDialogButtonBox::accepted, this, &CSeedDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CSeedDlg::reject);
    auto* layout = new QFormLayout(this);
    layout->addRow(QStringLiteral("Зерно генератора"), m_pField);
    layout->addRow(buttons);
}

void CSeedDlg::showEvent(QShowEvent* event) {
    m_pField->setText(QString::number(m_nSeed));
    m_pField->selectAll();
    m_pField->setFocus();
    QDialog::showEvent(event);
}

void CSeedDlg::accept() {
    // The bytes need a named variable, because the view passed to ParseSeed points into them.
    const QByteArray text = m_pField->text().toUtf8();
    const auto seed = feldorin::ParseSeed(std::string_view(text.constData(), text.size()));
    if (!seed) {
        // The length is passed along because a string view need not end in a null character.
        QMessageBox::warning(
            this, QCoreApplication::applicationName(),
            QString::fromUtf8(feldorin::kSeedMessage.data(),
                              static_cast<qsizetype>(feldorin::kSeedMessage.size())));
        m_pField->setFocus();
        m_pField->selectAll();
        // Returning without QDialog::accept() keeps the dialog open for another try.
        return;
    }
    m_nSeed = *seed;
    QDialog::accept();
}
