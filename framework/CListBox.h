#pragma once

// A list of text lines that keeps the order they were added in. Adding a line
// neither selects it nor scrolls to it.
//
// The lines are kept here, and every call answers from them at once; the widget
// catches up at most once every kRefreshMs milliseconds, so that a list fed line by
// line lays out and repaints at a rate a person can read, not once per line. The
// catching up keeps the selection on the lines it was on and the scroll position
// where it stood, exactly as if each change had reached the widget when it was made.
#include "framework/CWnd.h"

#include <memory>
#include <string>
#include <string_view>

class QListWidget;

class CListBox : public CWnd {
public:
    static constexpr int kRefreshMs = 40;

    CListBox();
    ~CListBox() override;

    // The new line's index, or LB_ERR.
    int AddString(std::string_view text);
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
    struct Lines;

    // The widget, with the lines taken over from it when this object now stands for
    // another widget than before; null without one.
    QListWidget* Bound() const;
    void ScheduleRefresh() const;

    std::unique_ptr<Lines> m_lines;
};
