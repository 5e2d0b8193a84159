/*
 * Gives a view its widget, places it in the parent and ties it to the context's document. Create
 * supplies a plain QWidget, while CreateWithWidget accepts one made by the caller. Either works
 * once per living widget and needs a parent that already has its own.
 */
#include "framework/CView.h"

#include "framework/CCreateContext.h"
#include "framework/CFrameWnd.h"

#include <QWidget>

CView::CView() = default;

CView::~CView() = default;

BOOL CView::Create(CWnd* parent, UINT id, CCreateContext* context)
{
    auto* widget = new QWidget;
    if (!CreateWithWidget(widget, parent, id, context)) {
        delete widget;
        return FALSE;
    }
    return TRUE;
}

BOOL CView::CreateWithWidget(QWidget* widget, CWnd* parent, UINT id, CCreateContext* context)
{
    if (!parent || !parent->GetWidget() || GetWidget())
        return FALSE;
    if (auto* frame = dynamic_cast<CFrameWnd*>(parent); frame && frame->ClientArea())
        frame->PlaceView(widget);
    else
        widget->setParent(parent->GetWidget());
    // Owned, so that a view the frame gave up still takes its controls with it.
    if (!Attach(widget, id, WS_CHILD | WS_VISIBLE, true)) {
        // Taken back out of the parent, since after FALSE the widget is the caller's to delete, as
        // Create does.
        widget->setParent(nullptr);
        return FALSE;
    }
    m_pDocument = context ? context->document : nullptr;
    return TRUE;
}

void CView::OnInitialUpdate() {}

void CView::OnActivateView()
{
    if (QWidget* widget = GetWidget())
        widget->setFocus(Qt::OtherFocusReason);
}

CFrameWnd* CView::GetParentFrame() const
{
    // The search starts at the parent and returns the nearest frame above.
    for (CWnd* up = GetParent(); up; up = up->GetParent())
        if (auto* frame = dynamic_cast<CFrameWnd*>(up))
            return frame;
    return nullptr;
}
