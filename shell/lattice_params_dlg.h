// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <cstdint>
#include <memory>

#include "shell/rules/lattice_params.h"

class QLineEdit;
namespace Ui {
class CLatticeParamsDlg;
}

// The lattice-parameters dialog, IDD_LATTICE_PARAMS: X, Y and P. The caller prefills the members
// before exec() and reads them after it returned QDialog::Accepted; OK closes the dialog only when
// P, then X, then Y parse and lie in their ranges (see CheckParams). It opens with the focus on OK,
// so Enter accepts the prefilled values.
class CLatticeParamsDlg : public QDialog {
    Q_OBJECT

  public:
    explicit CLatticeParamsDlg(QWidget* parent = nullptr);
    ~CLatticeParamsDlg() override;

    double m_dProbability = 0.0;
    std::uint32_t m_nSizeX = 0;
    std::uint32_t m_nSizeY = 0;

    // The edit control with that id (IDC_SIZE_X, IDC_SIZE_Y, IDC_PROBABILITY), else null.
    QLineEdit* Field(int controlId) const;

  public slots:
    void accept() override;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    // Members to fields (saveAndValidate false), or fields to members with the checks; a failed
    // check warns, selects the offending field and returns false.
    bool DoDataExchange(bool saveAndValidate);

    std::unique_ptr<Ui::CLatticeParamsDlg> m_ui;
};
