// The main frame's commands: the trace toggles and their check marks, the status
// bar, MSN Setting's state, the keys, and the close guard on every close path.
#include "capi/CapiModule.h"
#include "msn/SettingsFile.h"
#include "platform/DebugOutput.h"
#include "platform/Directories.h"
#include "platform/MessageBox.h"
#include "platform/TestClock.h"
#include "res/ResourceIds.h"
#include "tests/support/RunningProgram.h"
#include "tests/support/TraceDriver.h"
#include "tests/support/CaseName.h"

#include <QApplication>
#include <QDialog>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace {

// These are positions, not command ids: this one counts popups in the menu bar, those below count
// entries within that popup, so an entry put in between shifts them.
constexpr int kOptions = 1;
constexpr int kUserTraceItem = 0;
constexpr int kRdTraceItem = 1;
constexpr int kStatusBarItem = 5;
constexpr int kMsnSettingItem = 6;

// Gives each test a whole program with its own driver record. Commands go in as messages or keys,
// and their effects are read from the frame, the view, the menu items and the driver's calls.
class FrameCommands : public testing::Test {
protected:
    // The message is handled before SendMessage returns, so a test can check the effects on its
    // next line.
    void command(UINT id) { program.Frame()->SendMessage(WM_COMMAND, id, 0); }

    QMenu* popup(int position) const
    {
        return qobject_cast<QMenu*>(program.Frame()->GetMenu()->GetSubMenu(position)->GetQtMenu());
    }
    // The item as the user finds it when the popup opens. Only what opening does
    // first: the offscreen platform cannot show a popup (it has no keyboard grab and
    // no stacking order, and warns of both).
    QAction* openedItem(int popupPosition, int itemPosition) const
    {
        QMenu* menu = popup(popupPosition);
        // The check mark and the enabled state are brought up to date in answer to this signal, so
        // an item read before it could show the state of an earlier opening.
        emit menu->aboutToShow();
        return menu->actions().at(itemPosition);
    }
    // The driver's calls since start-up.
    std::vector<DriverCall> controlsSinceStart() const
    {
        // Relies on start-up having made at least two CapiControl calls; with fewer, the erased
        // range would run past the end.
        std::vector<DriverCall> calls = program.driver.CallsOf("CapiControl");
        calls.erase(calls.begin(), calls.begin() + 2);  // the two announcements
        return calls;
    }
    // The key tests call this first, because shortcuts need an active window. It gives false if
    // the window is still not active when Qt's waiting time is over.
    bool activate() const
    {
        auto* window = program.Frame()->GetWidget();
        program.Frame()->ActivateFrame(SW_SHOWNORMAL);
        return QTest::qWaitForWindowActive(window);
    }

    RunningProgram program;
};

struct ToggleCase {
    const char* name;
    UINT command;
    int item;
    // A pointer to member lets one test body read the flag of whichever trace level the row is
    // about.
    BOOL CMainFrame::*flag;
    WORD on;
    WORD off;
};

void PrintTo(const ToggleCase& row, std::ostream* out) { *out << row.name; }

class TraceToggle : public FrameCommands, public testing::WithParamInterface<ToggleCase> {};

} // namespace

TEST_P(TraceToggle, SendsOnThenOffAndTheCheckMarkFollows)
{
    const ToggleCase& row = GetParam();
    EXPECT_FALSE(openedItem(kOptions, row.item)->isChecked());
    command(row.command);
    EXPECT_EQ(program.Frame()->*row.flag, 1);
    EXPECT_TRUE(openedItem(kOptions, row.item)->isChecked());
    command(row.command);
    EXPECT_EQ(program.Frame()->*row.flag, 0);
    EXPECT_FALSE(openedItem(kOptions, row.item)->isChecked());
    // The whole list is compared, so a repeated call, a call in the wrong order or one for the
    // other level fails as well.
    EXPECT_EQ(controlsSinceStart(),
              (std::vector<DriverCall>{{"CapiControl", {row.on, 0}}, {"CapiControl", {row.off, 0}}}));
}

INSTANTIATE_TEST_SUITE_P(Levels, TraceToggle, testing::Values(
    ToggleCase{"UserTrace", ID_USER_TRACE, kUserTraceItem, &CMainFrame::m_bUserTrace, CTL_USER_TRACE_ON, CTL_USER_TRACE_OFF},
    ToggleCase{"RdTrace", ID_RD_TRACE, kRdTraceItem, &CMainFrame::m_bRDTrace, CTL_RD_TRACE_ON, CTL_RD_TRACE_OFF}), CaseName());

TEST_F(FrameCommands, TheTwoTraceLevelsAreIndependent)
{
    command(ID_USER_TRACE);
    command(ID_RD_TRACE);
    // The other level was switched on in between, so this must clear its own flag only: the two
    // end as 0 and 1.
    command(ID_USER_TRACE);
    EXPECT_EQ(program.Frame()->m_bUserTrace, 0);
    EXPECT_EQ(program.Frame()->m_bRDTrace, 1);
    EXPECT_EQ(controlsSinceStart(), (std::vector<DriverCall>{{"CapiControl", {CTL_USER_TRACE_ON, 0}},
                                                              {"CapiControl", {CTL_RD_TRACE_ON, 0}},
                                                              {"CapiControl", {CTL_USER_TRACE_OFF, 0}}}));
}

TEST_F(FrameCommands, StatusBarHidesAndShowsWithTheViewTakingItsRoom)
{
    CWnd* bar = program.Frame()->GetDescendantWindow(IDC_STATUS_BAR);
    ASSERT_NE(bar, nullptr);
    QWidget* view = program.View()->GetWidget();
    // The view must outgrow this height while the bar is hidden and come back to exactly it. The
    // test turns no event loop in between, so the layout has to follow within the command itself.
    const int withBar = view->height();
    EXPECT_TRUE(openedItem(kOptions, kStatusBarItem)->isChecked());

    command(ID_STATUS_BAR);
    EXPECT_FALSE(bar->IsWindowVisible());
    EXPECT_FALSE(openedItem(kOptions, kStatusBarItem)->isChecked());
    EXPECT_GT(view->height(), withBar);

    command(ID_STATUS_BAR);
    EXPECT_TRUE(bar->IsWindowVisible());
    EXPECT_TRUE(openedItem(kOptions, kStatusBarItem)->isChecked());
    EXPECT_EQ(view->height(), withBar);
}

TEST_F(FrameCommands, MsnSettingIsEnabledExactlyWhileThePortIsFreeAndSaysSo)
{
    DebugOutputCapture debug;
    EXPECT_TRUE(openedItem(kOptions, kMsnSettingItem)->isEnabled());
    EXPECT_EQ(debug.Texts(), std::vector<std::string>{"m_bMsn is True"});
    program.Frame()->m_bMsn = 0;
    EXPECT_FALSE(openedItem(kOptions, kMsnSettingItem)->isEnabled());
    // The captured texts add up over the test: two openings of the popup give two lines, one for
    // each state.
    EXPECT_EQ(debug.Texts(), (std::vector<std::string>{"m_bMsn is True", "m_bMsn is False"}));
}

// Enabled in every state that changes other items: the port taken, the line open,
// the traces on, the status bar hidden.
TEST_F(FrameCommands, ClearLogSaveTraceSaveSettingsAndTestStayEnabled)
{
    program.Frame()->m_bMsn = 0;
    program.View()->m_bLineOpen = 1;
    command(ID_USER_TRACE);
    command(ID_RD_TRACE);
    command(ID_STATUS_BAR);
    const struct { int popup; int item; UINT id; } items[] = {
        {kOptions, 2, ID_CLEAR_LOG}, {kOptions, 3, ID_SAVE_TRACE}, {0, 0, ID_SAVE_SETTINGS}};
    for (const auto& row : items) {
        // Ties the position to the command first, so that a rearranged menu stops the test here
        // instead of letting it look at some other item.
        ASSERT_EQ(program.Frame()->GetMenu()->GetSubMenu(row.popup)->GetMenuItemID(row.item), row.id);
        EXPECT_TRUE(openedItem(row.popup, row.item)->isEnabled()) << row.id;
    }
    program.View()->m_bLineOpen = 0;
    // This command is asked for its state directly rather than through a menu item. The state
    // starts as disabled, so finding it enabled afterwards proves that the routing reached a
    // handler that set it.
    CCmdUI test(ID_TEST);
    test.Enable(FALSE);
    EXPECT_TRUE(program.Frame()->RouteCommand(ID_TEST, &test));
    EXPECT_TRUE(test.IsEnabled());
}

namespace {

struct KeyCase {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifier modifier;
    // Checks the key's effect.
    std::function<void(RunningProgram&)> check;
};

void PrintTo(const KeyCase& row, std::ostream* out) { *out << row.name; }

class FrameKey : public FrameCommands, public testing::WithParamInterface<KeyCase> {};

} // namespace

TEST_P(FrameKey, CarriesOutItsCommand)
{
    ASSERT_TRUE(activate());
    TraceDriver trace(program.View()->GetSafeHwnd());
    // Leaves one line in the trace list, so that the key for clearing the log has something to
    // clear.
    trace.Send("a line");
    QTest::keyClick(program.Frame()->GetWidget(), GetParam().key, GetParam().modifier);
    GetParam().check(program);
}

INSTANTIATE_TEST_SUITE_P(Keys, FrameKey, testing::Values(
    KeyCase{"CtrlL", Qt::Key_L, Qt::ControlModifier, [](RunningProgram& p) {
        EXPECT_EQ(p.Frame()->m_bUserTrace, 1);
        EXPECT_EQ(p.driver.calls.back(), (DriverCall{"CapiControl", {CTL_USER_TRACE_ON, 0}}));
    }},
    KeyCase{"CtrlN", Qt::Key_N, Qt::ControlModifier, [](RunningProgram& p) {
        EXPECT_EQ(p.Frame()->m_bRDTrace, 1);
        EXPECT_EQ(p.driver.calls.back(), (DriverCall{"CapiControl", {CTL_RD_TRACE_ON, 0}}));
    }},
    KeyCase{"CtrlC", Qt::Key_C, Qt::ControlModifier, [](RunningProgram& p) {
        EXPECT_EQ(p.View()->m_listTrace.GetCount(), 0);
        // The count runs one behind the number of lines: it is 1 after the two lines of the close
        // tests, so an empty list has -1.
        EXPECT_EQ(p.View()->m_nTraceCount, -1);
    }},
    KeyCase{"CtrlS", Qt::Key_S, Qt::ControlModifier, [](RunningProgram& p) {
        EXPECT_FALSE(p.Frame()->GetDescendantWindow(IDC_STATUS_BAR)->IsWindowVisible());
    }},
    KeyCase{"AltS", Qt::Key_S, Qt::AltModifier, [](RunningProgram&) {
        EXPECT_TRUE(std::filesystem::exists(GetWindowsDirectory() + "/" + kSettingsFileName));
    }},
    KeyCase{"AltX", Qt::Key_X, Qt::AltModifier, [](RunningProgram& p) {
        // The frame is gone once the key click returns, so nothing here may reach through it.
        EXPECT_EQ(p.Frame(), nullptr);
    }}), CaseName());

TEST_F(FrameCommands, AltAOpensTheAboutBox)
{
    ASSERT_TRUE(activate());
    std::string caption;
    // The key click below does not return while the box is open. This is therefore queued
    // beforehand, and the box's own event loop runs it.
    QTimer::singleShot(0, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        // A failure here leaves only the lambda; the test body goes on and then fails on the empty
        // caption.
        ASSERT_NE(dialog, nullptr);
        caption = dialog->windowTitle().toStdString();
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    QTest::keyClick(program.Frame()->GetWidget(), Qt::Key_A, Qt::AltModifier);
    EXPECT_EQ(caption, "About Vemtix");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// A modal dialog disables the frame, which keeps its look all the same; a control the
// program disabled stays grey, in a grey that reads on the dialog background.
TEST_F(FrameCommands, AModalDialogLeavesTheFrameLookingAsItWas)
{
    ASSERT_TRUE(activate());
    CVemtixView* view = program.View();
    view->m_listTrace.AddString("a trace line");
    // Disabled by the program and not by the dialog; its colours are checked at the end.
    view->m_comboPort.EnableWindow(FALSE);
    std::vector<QWidget*> shown;
    for (QWidget* child : view->GetWidget()->findChildren<QWidget*>())
        if (qobject_cast<QLabel*>(child) || qobject_cast<QGroupBox*>(child) || qobject_cast<QListWidget*>(child))
            shown.push_back(child);
    // Keeps the comparison from passing on nothing: with no widgets found, the loops below would
    // have no pictures to compare.
    ASSERT_GE(shown.size(), 6u);
    std::vector<QImage> before;
    for (QWidget* widget : shown)
        before.push_back(widget->grab().toImage());

    bool frameDisabled = false;
    std::vector<QImage> during;
    QTimer::singleShot(0, [&] {
        // Read while the box is open, which proves that the second set of pictures shows a
        // disabled frame.
        frameDisabled = !program.Frame()->IsWindowEnabled();
        for (QWidget* widget : shown)
            during.push_back(widget->grab().toImage());
        QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Escape);
    });
    program.Frame()->SendMessage(WM_COMMAND, ID_ABOUT, 0);
    EXPECT_TRUE(frameDisabled);
    // If the lambda never took its pictures, the second list is shorter and must not be indexed
    // below.
    ASSERT_EQ(during.size(), shown.size());
    for (std::size_t i = 0; i < shown.size(); ++i)
        EXPECT_TRUE(during[i] == before[i]) << shown[i]->metaObject()->className() << " "
                                            << shown[i]->property("text").toString().toStdString();

    QWidget* port = view->m_comboPort.GetWidget();
    EXPECT_FALSE(port->isEnabled());
    // Asks the palette's disabled group for each of three roles that a style may draw text with,
    // so the grey does not hang on which one it picks.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        EXPECT_EQ(port->palette().color(QPalette::Disabled, role), QColor(128, 128, 128)) << role;
}

namespace {

// The ways a user asks the program to end.
struct ClosePath {
    const char* name;
    // Returns when the close has been refused or carried out. In the second case the program's
    // Frame() is null afterwards.
    std::function<void(RunningProgram&)> request;
};

void PrintTo(const ClosePath& row, std::ostream* out) { *out << row.name; }

// The window's own close, the third entry of the first popup, the accelerator and the view's
// button. Both close tests run for each, so that no path gets round the guard.
const ClosePath kClosePaths[] = {
    {"SystemMenuClose", [](RunningProgram& p) { p.Frame()->GetWidget()->close(); }},
    {"FileExit", [](RunningProgram& p) { p.Frame()->GetMenu()->GetSubMenu(0)->GetQtMenu()->actions().at(2)->trigger(); }},
    {"AltX", [](RunningProgram& p) { QTest::keyClick(p.Frame()->GetWidget(), Qt::Key_X, Qt::AltModifier); }},
    {"ExitButton", [](RunningProgram& p) {
        QTest::mouseClick(p.View()->GetDlgItem(IDC_EXIT)->GetWidget(), Qt::LeftButton);
    }},
};

// Starts with two lines that are in the view and in the log's buffer but not yet on disk, so a
// test can tell an untouched log from a flushed or closed one.
class CloseGuard : public FrameCommands, public testing::WithParamInterface<ClosePath> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(activate());
        trace.Send("one");
        trace.Send("two");
    }
    // Reads the file itself and not the program's buffer, so an empty text means that nothing has
    // been flushed.
    std::string onDisk() const { return ReadFileText(TraceLogPath()); }

    // Members of the base class are built first, so the program and its view exist when the handle
    // is taken here.
    TraceDriver trace{program.View()->GetSafeHwnd()};
    MessageBoxCapture boxes;
};

} // namespace

TEST_P(CloseGuard, WhileTheLineIsOpenShowsTheNoticeForFiveSecondsAndChangesNothing)
{
    // Time moves by Advance alone, so the test need not wait and can pin the limit to the
    // millisecond: still open at 4999, gone at 5000.
    TestClock clock;
    CVemtixView* view = program.View();
    view->m_bLineOpen = 1;
    // An equal count after the refused close shows that the driver was told nothing.
    const std::size_t driverCalls = program.driver.calls.size();
    std::string text;
    bool openAt4999 = false;
    bool endedAt5000 = false;
    QTimer::singleShot(0, [&] {
        auto* notice = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(notice, nullptr);
        text = notice->findChild<QLabel*>()->text().toStdString();
        clock.Advance(4999);
        openAt4999 = notice->isVisible();
        clock.Advance(1);
        endedAt5000 = !notice->isVisible();
        // If time did not end the notice, Escape does, so that the request returns and the test
        // fails instead of hanging.
        if (!endedAt5000)
            QTest::keyClick(notice, Qt::Key_Escape);
    });
    GetParam().request(program);
    EXPECT_EQ(text, "There may have some CAPI(AP) running\n");
    EXPECT_TRUE(openAt4999);
    EXPECT_TRUE(endedAt5000);

    ASSERT_NE(program.Frame(), nullptr);
    EXPECT_TRUE(program.Frame()->IsWindowVisible());
    EXPECT_EQ(view->m_listTrace.GetCount(), 2);
    EXPECT_EQ(view->m_nTraceCount, 1);
    EXPECT_TRUE(view->m_logFile.IsOpen());
    EXPECT_EQ(onDisk(), "");  // not even flushed
    EXPECT_EQ(view->m_bLineOpen, 1);
    EXPECT_EQ(program.driver.calls.size(), driverCalls);
    EXPECT_TRUE(boxes.Boxes().empty());

    // The refused close kept the log usable: this flush brings out both lines that were waiting in
    // the buffer.
    view->m_logFile.Flush();
    EXPECT_EQ(onDisk(), "one\r\ntwo\r\n");
}

TEST_P(CloseGuard, WhileTheLineIsClosedClosesTheLogAndEndsWithoutAQuestion)
{
    CVemtixView* view = program.View();
    // Runs only if something turns the event loop during the close: a notice, a box.
    bool loopRanDuringClose = false;
    QTimer::singleShot(0, [&] { loopRanDuringClose = true; });
    GetParam().request(program);
    EXPECT_FALSE(loopRanDuringClose);
    EXPECT_EQ(program.Frame(), nullptr);
    EXPECT_FALSE(view->m_logFile.IsOpen());
    EXPECT_EQ(onDisk(), "one\r\ntwo\r\n");
    EXPECT_TRUE(boxes.Boxes().empty());
    // Runs the queued lambda while the local flag it refers to still exists. Left in the queue, it
    // would write to a dead variable during some later event loop.
    QCoreApplication::processEvents();
}

INSTANTIATE_TEST_SUITE_P(Paths, CloseGuard, testing::ValuesIn(kClosePaths), CaseName());

TEST_F(FrameCommands, ALineReleasedDuringTheNoticeDoesNotTurnItIntoAClose)
{
    TestClock clock;
    program.View()->m_bLineOpen = 1;
    QTimer::singleShot(0, [&] {
        // The line is free before the notice ends, yet the request was judged when it came in, so
        // the program must stay and keep its log open.
        program.View()->m_bLineOpen = 0;
        clock.Advance(5000);
    });
    program.Frame()->SendMessage(WM_CLOSE);
    EXPECT_NE(program.Frame(), nullptr);
    EXPECT_TRUE(program.View()->m_logFile.IsOpen());
}
