#pragma once

// A drop-down list (no edit field). A sorted one inserts each entry in order,
// ignoring case; starts with no selection.
#include "framework/CWnd.h"

#include <string>

class QComboBox;

class CComboBox : public CWnd {
public:
    // The new entry's index, or CB_ERR.
    int AddString(const std::string& text);
    void ResetContent();
    int GetCount() const;
    // The selected entry, or CB_ERR when there is none.
    int GetCurSel() const;
    // -1 clears the selection. Returns the index, or CB_ERR for -1 or out of range.
    int SetCurSel(int index);
    // The entry's text; "" (and CB_ERR) for an index out of range.
    int GetLBText(int index, std::string& text) const;
    std::string GetLBText(int index) const;
    // Selects the first entry after `startAfter` (-1: from the start, wrapping round)
    // that begins with `prefix`, any case. Its index, or CB_ERR (selection unchanged).
    int SelectString(int startAfter, const std::string& prefix);

    // Whether entries are kept sorted (the template's sorted flag).
    bool IsSorted() const;

protected:
    bool AcceptsWidget(QWidget* widget) const override;

private:
    QComboBox* Combo() const;
};
