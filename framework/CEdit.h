#pragma once

// A single-line edit field.
#include "framework/CWnd.h"

class QLineEdit;

class CEdit : public CWnd {
public:
    // At most `maxChars` characters by typing or pasting (0: no limit beyond 32767).
    // Text the program sets is never cut: a longer text stays until the user shortens it.
    void LimitText(int maxChars = 0);
    // Selects characters start..end-1; (0, -1) selects everything, (-1, ...) nothing.
    void SetSel(int start, int end, BOOL noScroll = FALSE);

protected:
    bool AcceptsWidget(QWidget* widget) const override;

private:
    QLineEdit* Edit() const;
};
