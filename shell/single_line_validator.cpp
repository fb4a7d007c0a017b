// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/single_line_validator.h"

// Drops control characters and moves the cursor back by the number dropped before it: "a\tb" with
// the cursor at 3 becomes "ab" with it at 2.
QValidator::State CSingleLineValidator::validate(QString& input, int& pos) const {
    QString kept;
    kept.reserve(input.size());
    int keptBeforePos = 0;
    for (int i = 0; i < input.size(); ++i) {
        if (input[i].category() == QChar::Other_Control) {
            continue;
        }
        if (i < pos) {
            ++keptBeforePos;
        }
        kept += input[i];
    }
    input = kept;
    pos = keptBeforePos;
    return Acceptable;
}
