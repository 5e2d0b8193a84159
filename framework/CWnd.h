#pragma once

// A window: a Qt widget with a 16-bit handle and a message table. The handle exists
// while both the object and its widget do; SendMessage and PostMessage reach
// WindowProc through it. Strings cross to Qt as Latin-1.
//
// Messages: WindowProc asks OnWndMsg (the class's message tables, most derived
// first); WM_COMMAND that no table took is routed as a command (RouteCommand, then
// OnCmdMsg); anything else answers 0. An exception that escapes a handler stops at
// WindowProc: a file error is shown in a message box, and the message answers 0
// (WM_CREATE: -1).
//
// Note for derived classes: the table helpers are named OnMessage, OnCommand,
// OnCommandState and OnRegisteredMessage, so no member may carry those names.
#include "framework/CommandIds.h"
#include "framework/MessageMap.h"
#include "framework/WindowStyles.h"
#include "platform/MessageBox.h"
#include "platform/Types.h"
#include "platform/Window.h"

#include <QMetaObject>

#include <memory>
#include <string>
#include <vector>

class CCmdUI;
class CDataExchange;
class QWidget;

class CWnd : public WindowTarget {
public:
    CWnd();
    ~CWnd() override;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    // The CWnd of a handle or a widget; null when there is none.
    static CWnd* FromHandle(HWND hwnd);
    static CWnd* FromWidget(const QWidget* widget);

    // Takes `widget` as this window's widget and gives the window a handle. An owned
    // widget is deleted with this object; another stays with its Qt parent. FALSE when
    // this window has a widget already or no handle is free.
    BOOL Attach(QWidget* widget, int id = 0, DWORD style = 0, bool owned = false);
    // Gives up the widget (not deleting it) and the handle.
    QWidget* Detach();
    // Takes over control `id` of `parent` (created from its template): from then on the
    // control's widget answers through this object, and the stand-in object the
    // framework made for it goes away (with its handle: this object gets a new one).
    virtual BOOL SubclassDlgItem(int id, CWnd* parent);
    // Destroys the widget (and so the windows inside it) and releases the handles at
    // once; the objects stay, detached. The main window's destruction ends the run.
    virtual BOOL DestroyWindow();

    HWND GetSafeHwnd() const { return m_hWnd; }
    QWidget* GetWidget() const;
    int GetDlgCtrlID() const { return m_nID; }
    // The creation style, with WS_VISIBLE and WS_DISABLED as they are now.
    DWORD GetStyle() const;

    // A child window by control id; null when there is none.
    CWnd* GetDlgItem(int id) const;
    // A window by control id at any depth below this one.
    CWnd* GetDescendantWindow(int id) const;
    // The window that holds this one; for a top-level window, its owner.
    CWnd* GetParent() const;
    void SetOwner(CWnd* owner) { m_pOwner = owner; }

    // Returns TRUE when the window was disabled before.
    BOOL EnableWindow(BOOL enable = TRUE);
    // FALSE also while a modal dialog owned by this window runs.
    BOOL IsWindowEnabled() const;
    // SW_ command; returns TRUE when the window was visible before.
    BOOL ShowWindow(int command);
    BOOL IsWindowVisible() const;
    BOOL IsIconic() const;

    // Caption of a top-level window, text of a control (a drop-down list: the selected
    // entry; setting it there changes nothing).
    void SetWindowText(const std::string& text);
    std::string GetWindowText() const;
    void GetWindowText(std::string& text) const { text = GetWindowText(); }

    // Returns the window that had the focus.
    CWnd* SetFocus();

    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    UINT SetTimer(UINT id, UINT elapseMs);
    BOOL KillTimer(UINT id);
    // Owned by this window; a null caption shows the application's name.
    int MessageBox(const std::string& text, const char* caption = nullptr, UINT type = MB_OK);

    // Centres a top-level window over its owner (`alternateOwner` when given), or over
    // the screen when there is none, then moves it back inside the screen.
    void CenterWindow(CWnd* alternateOwner = nullptr);
    void Invalidate(BOOL erase = TRUE);
    void UpdateWindow();

    // Data exchange between members and controls: TRUE when every step passed.
    BOOL UpdateData(BOOL saveAndValidate = TRUE);
    virtual void DoDataExchange(CDataExchange* pDX);

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // This class's command tables (most derived first): TRUE when an entry took the
    // command (or, with `state`, its state).
    virtual bool OnCmdMsg(UINT id, CCmdUI* state);
    // Where a command goes: this window's tables; a frame asks its view first and the
    // application last.
    virtual bool RouteCommand(UINT id, CCmdUI* state);

protected:
    virtual bool OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // The WM_COMMAND step: menu and accelerator commands (no control) run only if their
    // state leaves them enabled; a click arrives with BN_CLICKED; other codes go nowhere.
    virtual void OnCommandMessage(WPARAM wParam, LPARAM lParam);
    // Whether a control class can stand for `widget` (DDX_Control refuses otherwise).
    virtual bool AcceptsWidget(QWidget* widget) const;

    // Wrapper objects the framework made for the controls of a template; they belong
    // to this window until the program binds its own object (SubclassDlgItem).
    void AdoptControl(std::unique_ptr<CWnd> control);
    void DeleteControls();
    // Detaches every window inside `root` (not the one of `root` itself).
    static void DetachTree(QWidget* root);

private:
    void DropWidget();

    HWND m_hWnd = 0;
    QWidget* m_pWidget = nullptr;
    bool m_bOwnsWidget = false;
    int m_nID = 0;
    DWORD m_dwStyle = 0;
    CWnd* m_pOwner = nullptr;
    // Disabled by a modal dialog it owns. Its widget stays enabled, so that it keeps its
    // look; the dialog's modality keeps the input away.
    bool m_bHeldByModal = false;
    QMetaObject::Connection m_destroyedConnection;
    std::vector<std::unique_ptr<CWnd>> m_controls;

    friend class CDialog;
    friend class DialogBuilder;
};
