// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/lattice_params_dlg.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QShowEvent>

#include "res/resource_ids.h"
#include "shell/single_line_validator.h"
#include "ui_lattice_params_dlg.h"

using namespace feldorin;

// Moves three values between the dialog's public members and its line edits. Each programmatic
// show fills the fields from the members through DoDataExchange(false); accept() goes the other
// way with DoDataExchange(true), where CheckParams judges the three texts together. The members
// are written only after all of them pass, so a refused or cancelled dialog leaves the caller's
// values as they were.
CLatticeParamsDlg::CLatticeParamsDlg(QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::CLatticeParamsDlg>()) {
    m_ui->setupUi(this);
    for (QLineEdit* field : {m_ui->sizeX, m_ui->sizeY, m_ui->probability}) {
        field->setValidator(new CSingleLineValidator(field));
    }
    // OK is the first stop of the tab order, and the dialog opens on it.
    m_ui->ok->setFocus();
}

// Defined here, where the included ui header has completed Ui::CLatticeParamsDlg; unique_ptr could
// not delete the type that the class header only forward-declares.
CLatticeParamsDlg::~CLatticeParamsDlg() = default;

QLineEdit* CLatticeParamsDlg::Field(int controlId) const {
    switch (controlId) {
        case IDC_SIZE_X:
            return m_ui->sizeX;
        case IDC_SIZE_Y:
            return m_ui->sizeY;
        case IDC_PROBABILITY:
            return m_ui->probability;
        default:
            return nullptr;
    }
}

void CLatticeParamsDlg::showEvent(QShowEvent* event) {
    // Spontaneous show events come from the window system, as when a minimised window is restored.
    // Refilling the fields then would overwrite what the user has typed.
    if (!event->spontaneous()) {
        DoDataExchange(false);
    }
    QDialog::showEvent(event);
}

void CLatticeParamsDlg::accept() {
    // The base accept() ends exec() with Accepted, so it is skipped after a failed check and the
    // dialog stays open with its text.
    if (DoDataExchange(true)) {
        QDialog::accept();
    }
}

bool CLatticeParamsDlg::DoDataExchange(bool saveAndValidate) {
    if (!saveAndValidate) {
        m_ui->probability->setText(QString::fromStdString(FormatProbability(m_dProbability)));
        m_ui->sizeX->setText(QString::fromStdString(FormatSize(m_nSizeX)));
        m_ui->sizeY->setText(QString::fromStdString(FormatSize(m_nSizeY)));
        return true;
    }
    const std::string probability = m_ui->probability->text().toStdString();
    const std::string sizeX = m_ui->sizeX->text().toStdString();
    const std::string sizeY = m_ui->sizeY->text().toStdString();
    const ParamsCheck check = CheckParams({probability, sizeX, sizeY});
    if (!check.accepted) {
        QMessageBox::warning(this, QCoreApplication::applicationName(),
                             QString::fromStdString(check.message));
        QLineEdit* field = check.failed == ParamsField::Probability ? m_ui->probability
                           : check.failed == ParamsField::SizeX     ? m_ui->sizeX
                                                                    : m_ui->sizeY;
        field->setFocus();
        field->selectAll();
        return false;
    }
    // Assigned together after the check, so the members never mix new values with old ones.
    m_dProbability = check.values.probability;
    m_nSizeX = check.values.sizeX;
    m_nSizeY = check.values.sizeY;
    return true;
}
