// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <cstdint>

class QLineEdit;

// The seed dialog, "Зерно": one field for the seed of the generator. The caller prefills m_nSeed
// before exec() and reads it after QDialog::Accepted; OK closes the dialog only when the field
// holds an unsigned decimal of at most 4294967295 (ParseSeed), else it warns and selects the field.
class CSeedDlg : public QDialog {
    Q_OBJECT

  public:
    explicit CSeedDlg(QWidget* parent = nullptr);

    std::uint32_t m_nSeed = 0;

    QLineEdit* Field() const { return m_pField; }

  public slots:
    void accept() override;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    QLineEdit* m_pField;
};
