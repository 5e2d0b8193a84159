#pragma once

// A view whose controls come from a dialog template, placed where the template
// says; it keeps the template's size and shows in the dialog colours.
#include "framework/CView.h"

class CFormView : public CView {
public:
    explicit CFormView(UINT templateId);
    ~CFormView() override;

    BOOL Create(CWnd* parent, UINT id, CCreateContext* context) override;
    // Moves the members into the controls (UpdateData(FALSE)).
    void OnInitialUpdate() override;
    // The focus goes to the form's first tab stop, as in a dialog.
    void OnActivateView() override;

    // Resizes the frame so that its client area holds the form exactly (with the bars
    // that are visible); with `shrinkOnly`, only ever smaller.
    void ResizeParentToFit(BOOL shrinkOnly = TRUE);

    UINT GetTemplateId() const { return m_nTemplateId; }
    // The form's size in pixels, from its template.
    int FormWidth() const { return m_nFormWidth; }
    int FormHeight() const { return m_nFormHeight; }

private:
    UINT m_nTemplateId;
    int m_nFormWidth = 0;
    int m_nFormHeight = 0;
};
