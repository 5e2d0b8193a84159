// The message table pattern: entries in order, registered messages by pointer,
// commands and command states, base-class fallback, and what a failing handler does.
#include "framework/CFileException.h"
#include "framework/CWinApp.h"
#include "framework/CWnd.h"
#include "platform/MessageBox.h"

#include <QCoreApplication>
#include <QWidget>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

UINT g_nLateMessage = 0;  // registered only after the table was built

// The lower of two window classes with a table each. Handlers note their run in the shared log and
// return different numbers, so a test can tell from either which entry was chosen.
class BaseWindow : public CWnd {
public:
    BaseWindow() { Attach(new QWidget, 0, 0, true); }

    LRESULT OnBaseTimer(WPARAM, LPARAM) { log.push_back("base timer"); return 10; }
    LRESULT OnBaseOnly(WPARAM, LPARAM) { log.push_back("base only"); return 11; }
    void OnBaseCommand() { log.push_back("base command"); }

    std::vector<std::string> log;

protected:
    // The result of the handler goes out through the last parameter; the return value only says
    // whether an entry was found.
    bool OnWndMsg(UINT m, WPARAM w, LPARAM l, LRESULT* r) override;

public:
    // Public, unlike OnWndMsg, because the tests also ask for command states directly.
    bool OnCmdMsg(UINT id, CCmdUI* state) override;

private:
    static const MessageEntry<BaseWindow> s_messages[];
};

const MessageEntry<BaseWindow> BaseWindow::s_messages[] = {
    OnMessage(WM_TIMER, &BaseWindow::OnBaseTimer),
    OnMessage(WM_USER + 2, &BaseWindow::OnBaseOnly),
    OnCommand(300, &BaseWindow::OnBaseCommand),
};

bool BaseWindow::OnWndMsg(UINT m, WPARAM w, LPARAM l, LRESULT* r)
{
    // The own table comes first, and the short circuit keeps CWnd from seeing a message that an
    // entry has handled.
    return DispatchFromTable(this, s_messages, m, w, l, r) || CWnd::OnWndMsg(m, w, l, r);
}

bool BaseWindow::OnCmdMsg(UINT id, CCmdUI* state)
{
    return DispatchCommandFromTable(this, s_messages, id, state) || CWnd::OnCmdMsg(id, state);
}

// Adds a second table in front of the base's, with entries that repeat, hide, disable or throw,
// one for each rule the tests check.
class DerivedWindow : public BaseWindow {
public:
    // Logs both parameters, so the test sees that they arrive unchanged, a negative LPARAM
    // included.
    LRESULT OnFirst(WPARAM w, LPARAM l) { log.push_back("first " + std::to_string(w) + " " + std::to_string(l)); return 1; }
    LRESULT OnSecond(WPARAM, LPARAM) { log.push_back("second"); return 2; }
    LRESULT OnLate(WPARAM, LPARAM) { log.push_back("late"); return 3; }
    void OnSave() { log.push_back("save"); }
    // Takes the enabled state from enableSave, which a test can switch. The check mark is set
    // regardless and proves that this handler ran.
    void OnUpdateSave(CCmdUI* state) { state->Enable(enableSave); state->SetCheck(1); }
    void OnUpdateNothing(CCmdUI*) {}
    void OnFail() { throw CFileException(CFileException::diskFull, 28, "x.log"); }

    bool enableSave = true;

protected:
    bool OnWndMsg(UINT m, WPARAM w, LPARAM l, LRESULT* r) override;

public:
    bool OnCmdMsg(UINT id, CCmdUI* state) override;

private:
    static const MessageEntry<DerivedWindow> s_messages[];
};

// Order matters, as the lookup stops at the first match. A BaseWindow handler fits in because C++
// converts a pointer to a base member into one to a derived member.
const MessageEntry<DerivedWindow> DerivedWindow::s_messages[] = {
    OnMessage(WM_USER + 1, &DerivedWindow::OnFirst),
    OnMessage(WM_USER + 1, &DerivedWindow::OnSecond),  // never reached: the first entry wins
    OnRegisteredMessage(&g_nLateMessage, &DerivedWindow::OnLate),
    OnMessage(WM_TIMER, &BaseWindow::OnBaseOnly),       // a base handler named in the derived table
    OnCommand(200, &DerivedWindow::OnSave),
    OnCommandState(200, &DerivedWindow::OnUpdateSave),
    OnCommandState(201, &DerivedWindow::OnUpdateNothing),  // an empty state entry
    OnCommand(202, &DerivedWindow::OnFail),
};

bool DerivedWindow::OnWndMsg(UINT m, WPARAM w, LPARAM l, LRESULT* r)
{
    // Falls back to BaseWindow, not directly to CWnd; otherwise the entries of the base table
    // would be unreachable from a derived window.
    return DispatchFromTable(this, s_messages, m, w, l, r) || BaseWindow::OnWndMsg(m, w, l, r);
}

bool DerivedWindow::OnCmdMsg(UINT id, CCmdUI* state)
{
    return DispatchCommandFromTable(this, s_messages, id, state) || BaseWindow::OnCmdMsg(id, state);
}

// The LPARAM of a command that comes from no control: both the control and the notification code
// are zero.
LPARAM menuCommand() { return 0; }

} // namespace

TEST(MessageMapTest, EntriesAreLookedUpInOrderWithTheBaseTableLast)
{
    DerivedWindow window;
    const HWND hwnd = window.GetSafeHwnd();
    ASSERT_NE(hwnd, 0);

    EXPECT_EQ(SendMessage(hwnd, WM_USER + 1, 7, -5), 1);
    // The result is 11 and not 10: the derived table sends the timer to OnBaseOnly, so OnBaseTimer
    // is not reached.
    EXPECT_EQ(SendMessage(hwnd, WM_TIMER, 0, 0), 11);         // the derived entry hides the base's
    EXPECT_EQ(SendMessage(hwnd, WM_USER + 2, 0, 0), 11);      // only in the base table
    EXPECT_EQ(SendMessage(hwnd, WM_USER + 3, 0, 0), 0);       // in no table
    // The exact list also proves what did not run: no "second", no "base timer", and nothing for
    // the unknown message.
    EXPECT_EQ(window.log, (std::vector<std::string>{"first 7 -5", "base only", "base only"}));
}

TEST(MessageMapTest, RegisteredMessageIsReadAtLookup)
{
    DerivedWindow window;
    // The variable is global and keeps its value between tests, so it is reset before the
    // unregistered case.
    g_nLateMessage = 0;
    EXPECT_EQ(window.SendMessage(0, 0, 0), 0);  // an unregistered entry matches nothing, not message 0
    g_nLateMessage = RegisterWindowMessage("VEMTIX_FRAMEWORK_TEST_MESSAGE");
    // Registered messages lie from 0xC000 upwards, and a failed registration gives 0. Going on
    // with 0 would repeat the case above.
    ASSERT_GE(g_nLateMessage, 0xC000);
    // The same window, built before the registration, now finds the entry, since the table holds
    // the variable's address and not its value.
    EXPECT_EQ(window.SendMessage(g_nLateMessage, 0, 0), 3);
    EXPECT_EQ(window.log, (std::vector<std::string>{"late"}));
}

TEST(MessageMapTest, CommandsRunTheirEntriesUnlessTheirStateDisablesThem)
{
    DerivedWindow window;
    window.SendMessage(WM_COMMAND, 200, menuCommand());
    window.SendMessage(WM_COMMAND, 300, menuCommand());  // a base command
    window.SendMessage(WM_COMMAND, 999, menuCommand());  // nobody's
    window.enableSave = false;
    // The same command as the first one, but its state entry now disables it, so the log below
    // holds a single "save".
    window.SendMessage(WM_COMMAND, 200, menuCommand());
    EXPECT_EQ(window.log, (std::vector<std::string>{"save", "base command"}));

    CCmdUI state(200);
    EXPECT_TRUE(window.OnCmdMsg(200, &state));
    EXPECT_FALSE(state.IsEnabled());
    EXPECT_EQ(state.GetCheck(), 1);
    CCmdUI empty(201);
    // An entry that does nothing still counts as found, and the state keeps its default, enabled.
    EXPECT_TRUE(window.OnCmdMsg(201, &empty));
    EXPECT_TRUE(empty.IsEnabled());
    CCmdUI none(300);
    // Command 300 has a handler but no state entry, so the question goes unanswered. That does not
    // disable it, as it ran above.
    EXPECT_FALSE(window.OnCmdMsg(300, &none));
}

TEST(MessageMapTest, ControlNotificationsOtherThanClicksGoNowhere)
{
    DerivedWindow window;
    const auto fromControl = [](HWND control, WORD code) {
        // The control goes into the low 16 bits and the code above them: control 7 with code 5
        // gives 0x00050007. A handle over 16 bits would run into the code. Widening the code first
        // keeps the shift unsigned.
        return static_cast<LPARAM>(static_cast<DWORD>(control) | (static_cast<DWORD>(code) << 16));
    };
    window.SendMessage(WM_COMMAND, 200, fromControl(window.GetSafeHwnd(), BN_CLICKED));
    // The same command and control as before; only the code differs, and that alone keeps OnSave
    // from running.
    window.SendMessage(WM_COMMAND, 200, fromControl(window.GetSafeHwnd(), 5));
    EXPECT_EQ(window.log, (std::vector<std::string>{"save"}));
}

TEST(MessageMapTest, AFileErrorInAHandlerIsShownAndStopsThere)
{
    // The application's name becomes the caption of the error box checked below.
    CWinApp app("Framework Test");
    DerivedWindow window;
    MessageBoxCapture boxes;
    // The exception does not leave SendMessage; the sender gets 0, as for an unhandled message.
    EXPECT_EQ(window.SendMessage(WM_COMMAND, 202, menuCommand()), 0);
    // Stops the test if no box was shown, because the checks below read the first element.
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].caption, "Framework Test");
    EXPECT_NE(boxes.Boxes()[0].text.find("Disk full"), std::string::npos);
    EXPECT_NE(boxes.Boxes()[0].text.find("x.log"), std::string::npos);
    EXPECT_EQ(boxes.Boxes()[0].type, MB_ICONSTOP);
}

TEST(MessageMapTest, HandleGoesWithTheWidgetOrTheObject)
{
    HWND hwnd;
    {
        DerivedWindow window;
        hwnd = window.GetSafeHwnd();
        EXPECT_EQ(CWnd::FromHandle(hwnd), &window);
        // The window object is still alive here, so it must notice the loss, report handle 0, and
        // later be destroyed without its widget.
        delete window.GetWidget();  // the widget goes first
        EXPECT_FALSE(IsWindow(hwnd));
        EXPECT_EQ(window.GetSafeHwnd(), 0);
        // Without a widget the message is not dispatched: OnFirst would have returned 1.
        EXPECT_EQ(window.SendMessage(WM_USER + 1, 0, 0), 0);
    }
    DerivedWindow other;
    const HWND second = other.GetSafeHwnd();
    { DerivedWindow scoped; hwnd = scoped.GetSafeHwnd(); }
    // The opposite order: the object went out of scope, and its handle ended with it, while the
    // handle of the other living window stays valid.
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_TRUE(IsWindow(second));
}
