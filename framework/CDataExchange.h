#pragma once

// Data exchange between a window's members and its controls, in one direction per
// run: to the controls (m_bSaveAndValidate FALSE) or to the members (TRUE). A step
// that refuses stops the exchange at once; UpdateData then answers FALSE.
#include "platform/Types.h"

#include <string>

class CWnd;

class CDataExchange {
public:
    CDataExchange(CWnd* dialog, BOOL saveAndValidate);

    // The control `id` of the window; refuses the exchange when there is none.
    CWnd* PrepareCtrl(int id);
    // The same, and remembers it as the control a refusal puts the focus into.
    CWnd* PrepareEditCtrl(int id);
    // Refuses the exchange: the focus goes into the last edit control prepared, with its
    // whole text selected. Does not return.
    [[noreturn]] void Fail();

    BOOL m_bSaveAndValidate;
    CWnd* m_pDlgWnd;

private:
    // By id, as binding a control replaces the object that stands for it.
    int m_nLastEditId = 0;
    bool m_bHaveLastEdit = false;
};

// Binds `control` (a member object) to the control `id` the first time; refuses when
// there is no such control or it is of another kind.
void DDX_Control(CDataExchange* pDX, int id, CWnd& control);
// The control's text.
void DDX_Text(CDataExchange* pDX, int id, std::string& value);
// To the control: selects the first entry that begins with `value` (any case); an
// empty value changes nothing; a value that no entry begins with leaves the selection
// and becomes the text where the control has one. To the member: the selected
// entry's text, or "".
void DDX_CBString(CDataExchange* pDX, int id, std::string& value);
// To the control: as DDX_CBString. To the member: the selected line, or "".
void DDX_LBString(CDataExchange* pDX, int id, std::string& value);
// When saving: a value longer than `maxChars` shows "Please enter no more than
// <maxChars> characters." and refuses. Loading changes nothing.
void DDV_MaxChars(CDataExchange* pDX, const std::string& value, int maxChars);
