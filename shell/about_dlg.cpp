// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/about_dlg.h"

#include <QIcon>

#include "shell/app_icon.h"
#include "ui_about_dlg.h"

// Fills the generated form with the icon and a two-line text that ends in the version.
CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent), m_ui(std::make_unique<Ui::CAboutDlg>()) {
    m_ui->setupUi(this);
    m_ui->icon->setPixmap(AppIcon().pixmap(32, 32));
    m_ui->text->setText(QStringLiteral("Фельдорин\nВерсия ") +
                        QStringLiteral(FELDORIN_VERSION_TEXT));
}

// Defined here because unique_ptr needs the complete Ui::CAboutDlg to delete it.
CAboutDlg::~CAboutDlg() = default;
