#pragma once

// A list of text lines that keeps the order they were added in. Adding a line
// neither selects it nor scrolls to it.
#include "framework/CWnd.h"

#include <string>

class QListWidget;

class CListBox : public CWnd {
public:
    // The new line's index, or LB_ERR.
    int AddString(const std::string& text);
    // The number of lines left, or LB_ERR for an index out of range.
    int DeleteString(UINT index);
    void ResetContent();
    int GetCount() const;
    // The line's text; "" (and LB_ERR) for an index out of range.
    int GetText(int index, std::string& text) const;
    std::string GetText(int index) const;
    // The selected line, or LB_ERR when there is none.
    int GetCurSel() const;
    // -1 clears the selection. Returns LB_ERR for -1 or an index out of range.
    int SetCurSel(int index);
    // Selects the first line after `startAfter` (-1: from the start, wrapping round)
    // that begins with `prefix`, any case. Its index, or LB_ERR (selection unchanged).
    int SelectString(int startAfter, const std::string& prefix);

protected:
    bool AcceptsWidget(QWidget* widget) const override;

private:
    QListWidget* List() const;
};
