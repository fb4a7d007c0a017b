// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QValidator>

// Keeps a one-line field free of control characters (line breaks, tabs, ...) as it is typed into
// or pasted into, so that what the field shows is what it holds. Takes every other text: checking
// the value stays the dialog's.
class CSingleLineValidator : public QValidator {
    Q_OBJECT

  public:
    using QValidator::QValidator;

    State validate(QString& input, int& pos) const override;
};
