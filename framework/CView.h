#pragma once

// A view: the window that fills its frame's client area and shows a document.
#include "framework/CWnd.h"

struct CCreateContext;
class CDocument;
class CFrameWnd;

class CView : public CWnd {
public:
    CView();
    ~CView() override;

    // Creates the view's widget as a child of `parent` with child id `id`, for the
    // context's document. FALSE when it cannot be made.
    virtual BOOL Create(CWnd* parent, UINT id, CCreateContext* context);
    // The first display, once the window and its frame exist.
    virtual void OnInitialUpdate();
    // The frame came to the front with this view: the view takes the keyboard focus.
    virtual void OnActivateView();

    CDocument* GetDocument() const { return m_pDocument; }
    CFrameWnd* GetParentFrame() const;

protected:
    // Takes `widget` as the view's widget, placed in `parent` (a frame's client area).
    BOOL CreateWithWidget(QWidget* widget, CWnd* parent, UINT id, CCreateContext* context);

    CDocument* m_pDocument = nullptr;
};
