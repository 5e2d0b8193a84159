#pragma once

// A frame window: a top-level window with a menu bar, the accelerators of its
// resource, one view filling its client area and, below it, the bars docked there.
//
// Close requests (the title bar's close button, Alt+F4, QWidget::close) arrive as
// WM_CLOSE through the message table; the base OnClose destroys the frame, which
// for the main window ends the run. A derived OnClose may refuse by not calling it.
#include "framework/CMenu.h"
#include "framework/CWnd.h"

#include <memory>
#include <vector>

struct CCreateContext;
class CView;
class QShortcut;
class QVBoxLayout;

class CFrameWnd : public CWnd {
public:
    CFrameWnd();
    ~CFrameWnd() override;

    // Creates the window with the menu, accelerator table, icon and title (the first
    // "\n" field of the string) of `resourceId`, then sends WM_CREATE; the view is made
    // from `context` by the base OnCreate. FALSE when the creation failed (WM_CREATE
    // answered -1); the window is then destroyed.
    virtual BOOL LoadFrame(UINT resourceId, DWORD style = WS_OVERLAPPEDWINDOW, CWnd* parent = nullptr,
                           CCreateContext* context = nullptr);
    // Shows the frame with a SW_ command, brings it to the front and gives its view
    // the focus.
    virtual void ActivateFrame(int command = -1);

    CView* GetActiveView() const { return m_pActiveView; }
    void SetActiveView(CView* view) { m_pActiveView = view; }
    // Lays out the bars and the view again now (after a bar was shown or hidden).
    void RecalcLayout();
    // Null when the resource has no menu.
    CMenu* GetMenu() const { return m_menu.get(); }

    bool RouteCommand(UINT id, CCmdUI* state) override;
    BOOL DestroyWindow() override;

    // The base steps of the message table: OnCreate makes the view (0, or -1 when it
    // cannot be made); OnClose destroys the frame.
    LRESULT OnCreate(WPARAM wParam, LPARAM lParam);
    LRESULT OnClose(WPARAM wParam, LPARAM lParam);

protected:
    bool OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    friend class CStatusBar;
    friend class CView;
    friend class CFormView;
    void DockBottomBar(QWidget* bar);
    QWidget* ClientArea() const;
    void PlaceView(QWidget* view);
    void BindAccelerators(UINT resourceId);

    static const MessageEntry<CFrameWnd> s_messages[];

    std::unique_ptr<CMenu> m_menu;
    std::unique_ptr<CView> m_view;
    CView* m_pActiveView = nullptr;
    CCreateContext* m_pCreateContext = nullptr;
    QWidget* m_pClient = nullptr;
    QVBoxLayout* m_pClientLayout = nullptr;
    std::vector<QShortcut*> m_shortcuts;
};
