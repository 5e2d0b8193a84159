// A frame made by the single-document template: its menu and keys, command routing
// from view to frame to application, command states, the status bar and layout, and
// close requests.
#include "framework/CDialog.h"
#include "framework/CDocument.h"
#include "framework/CFormView.h"
#include "framework/CFrameWnd.h"
#include "framework/CSingleDocTemplate.h"
#include "framework/CStatusBar.h"
#include "framework/CWinApp.h"
#include "framework/Resources.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr UINT kFrameId = 7;
constexpr UINT kFormId = 70;
constexpr UINT kDialogId = 71;
constexpr UINT ID_SHARED = 32800;
constexpr UINT ID_TRACE = 32801;
constexpr UINT ID_GRAY = 32802;
constexpr UINT ID_PLAIN = 32803;
constexpr UINT ID_DEBUG_TEST = 32804;
constexpr UINT kStatusBarId = 107;

std::vector<std::string> g_log;

void registerResources()
{
    RegisterString(kFrameId, "Frame Title\nDoc\nDoc Document\n\n\nDoc.Document\nDoc Document");
    MenuResource menu;
    menu.popups = {
        {"&File", {{"&Shared", ID_SHARED}, MenuSeparator(), {"E&xit", ID_APP_EXIT}}},
        {"&Options", {{"&User Trace \tCtrl+U", ID_TRACE}, {"&Gray\tCtrl+G", ID_GRAY}, {"&Plain", ID_PLAIN}}},
        {"&Help", {{"&About...", ID_APP_ABOUT}}},
        {"&Debug", {{"&Test", ID_DEBUG_TEST}}},
    };
    RegisterMenu(kFrameId, menu);
    RegisterAccelerators(kFrameId, AcceleratorTable{{
        {'L', FCONTROL, ID_TRACE},
        {'T', FALT, ID_DEBUG_TEST},
        {'X', FALT, ID_APP_EXIT},
    }});
    DialogTemplate form;
    form.id = kFormId;
    form.cx = 200;
    form.cy = 100;
    form.items = {{1028, DialogItemKind::PushButton, WS_CHILD | WS_VISIBLE | WS_TABSTOP, "Apply", 10, 10, 40, 15, {}}};
    RegisterDialog(form);
    DialogTemplate dialog;
    dialog.id = kDialogId;
    dialog.caption = "Modal";
    dialog.cx = 100;
    dialog.cy = 50;
    dialog.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    RegisterDialog(dialog);
}

class TestApp : public CWinApp {
public:
    TestApp() : CWinApp("Frame Test") {}
    void OnShared() { g_log.push_back("app"); }
    void OnAbout() { g_log.push_back("about"); }
    bool takeShared = true;

    bool OnCmdMsg(UINT id, CCmdUI* state) override;

private:
    static const MessageEntry<TestApp> s_messages[];
};

const MessageEntry<TestApp> TestApp::s_messages[] = {
    OnCommand(ID_SHARED, &TestApp::OnShared),
    OnCommand(ID_APP_ABOUT, &TestApp::OnAbout),
};

bool TestApp::OnCmdMsg(UINT id, CCmdUI* state)
{
    if (!takeShared && id == ID_SHARED)
        return CWinApp::OnCmdMsg(id, state);
    return DispatchCommandFromTable(this, s_messages, id, state) || CWinApp::OnCmdMsg(id, state);
}

class TestView : public CFormView {
public:
    TestView() : CFormView(kFormId) {}
    void OnShared() { g_log.push_back("view"); }
    void OnApply() { g_log.push_back("apply"); }
    void OnInitialUpdate() override
    {
        g_log.push_back("initial update");
        CFormView::OnInitialUpdate();
    }
    bool takeShared = true;

    bool OnCmdMsg(UINT id, CCmdUI* state) override;

private:
    static const MessageEntry<TestView> s_messages[];
};

const MessageEntry<TestView> TestView::s_messages[] = {
    OnCommand(1028, &TestView::OnApply),
    OnCommand(ID_SHARED, &TestView::OnShared),
};

bool TestView::OnCmdMsg(UINT id, CCmdUI* state)
{
    if (!takeShared && id == ID_SHARED)
        return CFormView::OnCmdMsg(id, state);
    return DispatchCommandFromTable(this, s_messages, id, state) || CFormView::OnCmdMsg(id, state);
}

class TestFrame : public CFrameWnd {
public:
    LRESULT OnCreate(WPARAM w, LPARAM l)
    {
        if (CFrameWnd::OnCreate(w, l) == -1 || failCreate)
            return -1;
        if (!m_wndStatusBar.Create(this, WS_CHILD | WS_VISIBLE | CBRS_BOTTOM, kStatusBarId))
            return -1;
        static const UINT indicators[] = {ID_SEPARATOR};
        if (!m_wndStatusBar.SetIndicators(indicators, 1))
            return -1;
        GetMenu()->DeleteMenu(3, MF_BYPOSITION);
        return 0;
    }
    LRESULT OnClose(WPARAM w, LPARAM l)
    {
        g_log.push_back("close");
        return refuseClose ? 0 : CFrameWnd::OnClose(w, l);
    }
    void OnShared() { g_log.push_back("frame"); }
    void OnTrace() { m_bTrace = !m_bTrace; g_log.push_back("trace"); }
    void OnUpdateTrace(CCmdUI* state) { state->SetCheck(m_bTrace); }
    void OnUpdateGray(CCmdUI* state) { state->Enable(FALSE); }
    void OnDebugTest() { g_log.push_back("debug test"); }
    void OnGray() { g_log.push_back("gray"); }

    static inline bool failCreate = false;
    bool refuseClose = false;
    bool takeShared = true;
    BOOL m_bTrace = FALSE;
    CStatusBar m_wndStatusBar;

    bool OnCmdMsg(UINT id, CCmdUI* state) override;

protected:
    bool OnWndMsg(UINT m, WPARAM w, LPARAM l, LRESULT* r) override;

private:
    static const MessageEntry<TestFrame> s_messages[];
};

const MessageEntry<TestFrame> TestFrame::s_messages[] = {
    OnMessage(WM_CREATE, &TestFrame::OnCreate),
    OnMessage(WM_CLOSE, &TestFrame::OnClose),
    OnCommand(ID_SHARED, &TestFrame::OnShared),
    OnCommand(ID_TRACE, &TestFrame::OnTrace),
    OnCommandState(ID_TRACE, &TestFrame::OnUpdateTrace),
    OnCommand(ID_GRAY, &TestFrame::OnGray),
    OnCommandState(ID_GRAY, &TestFrame::OnUpdateGray),
    OnCommand(ID_DEBUG_TEST, &TestFrame::OnDebugTest),
};

bool TestFrame::OnWndMsg(UINT m, WPARAM w, LPARAM l, LRESULT* r)
{
    return DispatchFromTable(this, s_messages, m, w, l, r) || CFrameWnd::OnWndMsg(m, w, l, r);
}

bool TestFrame::OnCmdMsg(UINT id, CCmdUI* state)
{
    if (!takeShared && id == ID_SHARED)
        return CFrameWnd::OnCmdMsg(id, state);
    return DispatchCommandFromTable(this, s_messages, id, state) || CFrameWnd::OnCmdMsg(id, state);
}

class FrameTest : public testing::Test {
protected:
    void SetUp() override
    {
        g_log.clear();
        registerResources();
        app.AddDocTemplate(std::make_unique<CSingleDocTemplate>(
            kFrameId, [] { return std::make_unique<CDocument>(); }, [] { return std::make_unique<TestFrame>(); },
            [] { return std::make_unique<TestView>(); }));
        app.OnFileNew();
        frame = dynamic_cast<TestFrame*>(app.m_pMainWnd);
        ASSERT_NE(frame, nullptr);
        view = dynamic_cast<TestView*>(frame->GetActiveView());
        ASSERT_NE(view, nullptr);
        window = qobject_cast<QMainWindow*>(frame->GetWidget());
        ASSERT_NE(window, nullptr);
    }

    void TearDown() override { ClearResources(); }

    void command(UINT id) { frame->SendMessage(WM_COMMAND, id, 0); }

    QMenu* popup(int position) { return qobject_cast<QMenu*>(frame->GetMenu()->GetSubMenu(position)->GetQtMenu()); }

    // What opening the popup does first. The offscreen platform cannot show a popup
    // (it has no keyboard grab and no stacking order, and warns of both).
    static void open(QMenu* menu) { emit menu->aboutToShow(); }
    QAction* item(int popupPosition, int itemPosition) { return popup(popupPosition)->actions().at(itemPosition); }

    bool activate()
    {
        frame->ActivateFrame(SW_SHOWNORMAL);
        return QTest::qWaitForWindowActive(window);
    }

    TestApp app;
    TestFrame* frame = nullptr;
    TestView* view = nullptr;
    QMainWindow* window = nullptr;
};

} // namespace

TEST_F(FrameTest, NewDocumentMakesTheFrameAndShowsIt)
{
    EXPECT_EQ(g_log, (std::vector<std::string>{"initial update"}));
    EXPECT_EQ(frame->GetWindowText(), "Frame Title");
    EXPECT_TRUE(frame->IsWindowVisible());
    EXPECT_EQ(AfxGetMainWnd(), frame);
    EXPECT_EQ(view->GetParentFrame(), frame);
    EXPECT_EQ(view->GetDlgCtrlID(), AFX_IDW_PANE_FIRST);
    EXPECT_NE(view->GetDocument(), nullptr);
}

TEST_F(FrameTest, FailedCreationLeavesNoFrame)
{
    TestApp other;
    other.AddDocTemplate(std::make_unique<CSingleDocTemplate>(
        kFrameId, [] { return std::make_unique<CDocument>(); }, [] { return std::make_unique<TestFrame>(); },
        [] { return std::make_unique<TestView>(); }));
    TestFrame::failCreate = true;
    other.OnFileNew();
    TestFrame::failCreate = false;
    EXPECT_EQ(other.m_pMainWnd, nullptr);
}

TEST_F(FrameTest, CommandsGoToTheViewThenTheFrameThenTheApplication)
{
    command(ID_SHARED);
    view->takeShared = false;
    command(ID_SHARED);
    frame->takeShared = false;
    command(ID_SHARED);
    app.takeShared = false;
    command(ID_SHARED);
    command(ID_APP_ABOUT);
    EXPECT_EQ(g_log, (std::vector<std::string>{"initial update", "view", "frame", "app", "about"}));
}

TEST_F(FrameTest, ButtonClickIsACommandToItsForm)
{
    CWnd* button = view->GetDlgItem(1028);
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button->GetWidget(), Qt::LeftButton);
    EXPECT_EQ(g_log.back(), "apply");
}

TEST_F(FrameTest, MenuShowsItsTextsAsStoredWithoutTheRemovedPopup)
{
    CMenu* menu = frame->GetMenu();
    ASSERT_EQ(menu->GetMenuItemCount(), 3u);
    std::vector<std::string> titles;
    for (QAction* action : window->menuBar()->actions())
        titles.push_back(action->text().toStdString());
    EXPECT_EQ(titles, (std::vector<std::string>{"&File", "&Options", "&Help"}));
    std::string text;
    menu->GetSubMenu(1)->GetMenuString(0, text, MF_BYPOSITION);
    EXPECT_EQ(text, "&User Trace \tCtrl+U");
    EXPECT_EQ(item(1, 0)->text().toStdString(), "&User Trace \tCtrl+U");
    EXPECT_TRUE(item(1, 0)->shortcut().isEmpty());
    EXPECT_TRUE(item(0, 1)->isSeparator());
    EXPECT_EQ(menu->GetSubMenu(0)->GetMenuItemID(2), ID_APP_EXIT);
}

TEST_F(FrameTest, ItemStatesAreBroughtUpToDateWhenThePopupOpens)
{
    frame->m_bTrace = TRUE;
    open(popup(1));
    EXPECT_TRUE(item(1, 0)->isChecked());
    EXPECT_TRUE(item(1, 0)->isEnabled());
    EXPECT_FALSE(item(1, 1)->isEnabled());
    EXPECT_TRUE(item(1, 2)->isEnabled());  // no state entry

    frame->m_bTrace = FALSE;
    open(popup(1));
    EXPECT_FALSE(item(1, 0)->isChecked());
}

TEST_F(FrameTest, MenuItemsSendTheirCommandsAndADisabledOneRunsNothing)
{
    item(1, 0)->trigger();
    command(ID_GRAY);  // disabled by its state entry: not carried out
    EXPECT_EQ(g_log, (std::vector<std::string>{"initial update", "trace"}));
}

TEST_F(FrameTest, OnlyTheAcceleratorTableBindsKeys)
{
    ASSERT_TRUE(activate());
    QTest::keyClick(window, Qt::Key_L, Qt::ControlModifier);
    QTest::keyClick(window, Qt::Key_U, Qt::ControlModifier);  // shown in the menu text only
    QTest::keyClick(window, Qt::Key_G, Qt::ControlModifier);
    QTest::keyClick(window, Qt::Key_T, Qt::AltModifier);      // its popup is gone, its key is not
    EXPECT_EQ(g_log, (std::vector<std::string>{"initial update", "trace", "debug test"}));
    EXPECT_TRUE(frame->m_bTrace);
}

TEST_F(FrameTest, AcceleratorsDoNothingWhileAModalDialogRuns)
{
    ASSERT_TRUE(activate());
    CDialog dialog(kDialogId);
    bool ownerDisabled = false;
    QTimer::singleShot(0, [&] {
        ownerDisabled = !frame->IsWindowEnabled();
        QTest::keyClick(window, Qt::Key_L, Qt::ControlModifier);
        QTest::keyClick(QApplication::activeWindow(), Qt::Key_L, Qt::ControlModifier);
        dialog.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_TRUE(ownerDisabled);
    EXPECT_TRUE(frame->IsWindowEnabled());
    EXPECT_EQ(g_log, (std::vector<std::string>{"initial update"}));
}

TEST_F(FrameTest, StatusBarShowsOnlyWhatIsWrittenAndItsHidingGivesTheViewRoom)
{
    auto* bar = dynamic_cast<CStatusBar*>(frame->GetDescendantWindow(kStatusBarId));
    ASSERT_EQ(bar, &frame->m_wndStatusBar);
    EXPECT_EQ(bar->GetStyle(), 0x50008200u);
    EXPECT_EQ(bar->GetCount(), 1);
    EXPECT_EQ(bar->GetPaneText(0), "");
    open(popup(1));
    popup(1)->setActiveAction(item(1, 0));
    EXPECT_EQ(bar->GetPaneText(0), "");
    EXPECT_TRUE(bar->SetPaneText(0, "TA ident \xE9"));
    EXPECT_EQ(bar->GetPaneText(0), "TA ident \xE9");
    EXPECT_FALSE(bar->SetPaneText(1, "no such pane"));

    frame->RecalcLayout();
    const int withBar = view->GetWidget()->height();
    bar->ShowWindow(SW_HIDE);
    frame->RecalcLayout();
    EXPECT_FALSE(bar->IsWindowVisible());
    EXPECT_GT(view->GetWidget()->height(), withBar);
    bar->ShowWindow(SW_SHOWNORMAL);
    frame->RecalcLayout();
    EXPECT_EQ(view->GetWidget()->height(), withBar);
}

TEST_F(FrameTest, ResizeParentToFitGivesTheFormExactlyItsSize)
{
    for (const BOOL shrinkOnly : {FALSE, TRUE}) {
        window->resize(900, 700);
        view->ResizeParentToFit(shrinkOnly);
        EXPECT_EQ(view->GetWidget()->size(), QSize(view->FormWidth(), view->FormHeight()));
    }
    window->resize(100, 100);
    view->ResizeParentToFit(FALSE);
    EXPECT_EQ(view->GetWidget()->size(), QSize(view->FormWidth(), view->FormHeight()));
}

TEST_F(FrameTest, CloseRequestsAreWmCloseForTheTableToDecide)
{
    frame->refuseClose = true;
    EXPECT_FALSE(window->close());
    command(ID_APP_EXIT);
    EXPECT_TRUE(frame->IsWindowVisible());
    EXPECT_EQ(AfxGetMainWnd(), frame);

    frame->refuseClose = false;
    const HWND viewHandle = view->GetSafeHwnd();
    window->close();
    EXPECT_EQ(g_log, (std::vector<std::string>{"initial update", "close", "close", "close"}));
    EXPECT_EQ(AfxGetMainWnd(), nullptr);
    EXPECT_EQ(frame->GetSafeHwnd(), 0);
    EXPECT_FALSE(IsWindow(viewHandle));
    EXPECT_EQ(app.Run(), 0);  // no main window: returns at once
}

TEST_F(FrameTest, RunEndsWhenTheMainFrameIsDestroyed)
{
    QTimer::singleShot(0, [&] { frame->PostMessage(WM_COMMAND, ID_APP_EXIT, 0); });
    EXPECT_EQ(app.Run(), 0);
    EXPECT_EQ(AfxGetMainWnd(), nullptr);
}
