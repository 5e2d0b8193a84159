/*
 * Builds a view from a dialog template and remembers the template's pixel size. Create must
 * succeed before ResizeParentToFit, which compares that size with the view's current one and
 * changes the frame by the difference.
 */
#include "framework/CFormView.h"

#include "framework/CFrameWnd.h"
#include "framework/DialogBuilder.h"
#include "framework/DialogColors.h"
#include "framework/Resources.h"

#include <QLayout>
#include <QWidget>

CFormView::CFormView(UINT templateId) : m_nTemplateId(templateId) {}

CFormView::~CFormView() = default;

BOOL CFormView::Create(CWnd* parent, UINT id, CCreateContext* context)
{
    const DialogTemplate* form = FindDialogTemplate(m_nTemplateId);
    if (!form)
        return FALSE;
    auto* widget = new QWidget;
    if (!CreateWithWidget(widget, parent, id, context)) {
        // The failed attach leaves the widget to this function, so it is freed here.
        delete widget;
        return FALSE;
    }
    DeleteControls();
    const DialogUnits units = DialogBuilder::Build(*this, *form);
    m_nFormWidth = units.ToPixelsX(form->cx);
    m_nFormHeight = units.ToPixelsY(form->cy);
    ApplyDialogColors(widget);
    return TRUE;
}

void CFormView::OnInitialUpdate() { UpdateData(FALSE); }

void CFormView::OnActivateView()
{
    if (QWidget* widget = GetWidget(); widget && !DialogBuilder::FocusFirstTabStop(widget))
        CView::OnActivateView();
}

void CFormView::ResizeParentToFit(BOOL shrinkOnly)
{
    CFrameWnd* frame = GetParentFrame();
    QWidget* view = GetWidget();
    QWidget* window = frame ? frame->GetWidget() : nullptr;
    if (!view || !window)
        return;
    // Pending layout is applied first, since the view's measured size decides the change.
    frame->RecalcLayout();
    int dx = m_nFormWidth - view->width();
    int dy = m_nFormHeight - view->height();
    if (shrinkOnly) {
        // A form 400 wide in a view of 500 gives -100; in a view of 300, the 100 is cut to 0.
        dx = std::min(dx, 0);
        dy = std::min(dy, 0);
    }
    window->resize(window->width() + dx, window->height() + dy);
    frame->RecalcLayout();
}
