// The test dialog: Alt+T opens it though no menu holds the command; its buttons call
// the driver with fixed values on blocks that live only for the call, fill and empty
// the trace list without the log or the line count, or do nothing at all.
#include "platform/GlobalMemory.h"
#include "platform/MessageBox.h"
#include "res/ResourceIds.h"
#include "tests/support/RunningProgram.h"
#include "tests/support/TraceDriver.h"
#include "tests/support/CaseName.h"

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<BYTE>;

// The size that both the register and the put-message block must have.
constexpr DWORD kBlockBytes = 10;

// Runs the whole program with a driver whose calls are recorded, and gives the tests a way to act
// while the modal dialog blocks the code that opened it.
class TestDialog : public testing::Test {
protected:
    void SetUp() override
    {
        program.Frame()->ActivateFrame(SW_SHOWNORMAL);
        // The key press that opens the dialog is sent to the frame's window, which should be
        // active before a test begins.
        ASSERT_TRUE(QTest::qWaitForWindowActive(program.Frame()->GetWidget()));
    }

    // Opens the dialog with Alt+T and runs `during` inside its modal loop; Escape
    // ends it afterwards. False when no dialog came up.
    bool run(const std::function<void(QDialog*)>& during)
    {
        bool opened = false;
        // The timer is set before the key press because that call does not return until the dialog
        // is closed. It fires inside the dialog's own event loop, where the dialog is the active
        // modal widget, and runs the test's steps there.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            opened = true;
            during(dialog);
            // The steps may have closed the dialog themselves; otherwise Escape ends the modal
            // loop, and without it keyClick would never return.
            if (dialog->isVisible())
                QTest::keyClick(dialog, Qt::Key_Escape);
        });
        QTest::keyClick(program.Frame()->GetWidget(), Qt::Key_T, Qt::AltModifier);
        // Without a dialog the check above has not run yet; it must not outlive `opened`.
        if (!opened)
            QCoreApplication::processEvents();
        return opened;
    }

    // A click on button `id`, as the user makes it.
    static void click(QDialog* dialog, int id)
    {
        // The button is looked up by its control id through the window wrapper and then clicked
        // with a real mouse event, so its command goes the way a user's click does.
        CWnd* button = CWnd::FromWidget(dialog)->GetDlgItem(id);
        ASSERT_NE(button, nullptr) << id;
        QTest::mouseClick(button->GetWidget(), Qt::LeftButton);
    }

    std::vector<std::string> listed() const
    {
        std::vector<std::string> lines;
        for (int i = 0; i < view->m_listTrace.GetCount(); ++i)
            lines.push_back(view->m_listTrace.GetText(i));
        return lines;
    }

    std::string logged() const
    {
        // Lines still in the file's buffer would be missing from what is read back by path.
        view->m_logFile.Flush();
        return ReadFileText(TraceLogPath());
    }

    // Members are built in this order: the view comes from the running program, and the trace
    // driver needs the view's window handle. Moving one of them up would use a member that does
    // not exist yet.
    RunningProgram program;
    CVemtixView* view = program.View();
    TraceDriver trace{view->GetSafeHwnd()};
    MessageBoxCapture boxes;
};

} // namespace

TEST_F(TestDialog, AltTOpensThePanelThoughNoMenuHoldsTheCommand)
{
    // Goes through the items of each popup of the menu bar, so the shortcut is shown to be the
    // only way there from the menu's side.
    CMenu* menu = program.Frame()->GetMenu();
    for (UINT popup = 0; popup < menu->GetMenuItemCount(); ++popup)
        for (UINT item = 0; item < menu->GetSubMenu(popup)->GetMenuItemCount(); ++item)
            EXPECT_NE(menu->GetSubMenu(popup)->GetMenuItemID(item), ID_TEST);

    std::string caption;
    std::map<int, std::string> buttons;
    bool frameDisabled = false;
    ASSERT_TRUE(run([&](QDialog* dialog) {
        caption = dialog->windowTitle().toStdString();
        // The buttons are collected by control id, so the comparison below finds an extra button
        // as well as a missing one or a wrong text.
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            buttons[CWnd::FromWidget(button)->GetDlgCtrlID()] = button->text().toStdString();
        // Has to be read while the dialog is open: the frame is disabled only as long as the modal
        // loop runs, and the checks at the end see it enabled again.
        frameDisabled = !program.Frame()->IsWindowEnabled();
    }));
    EXPECT_EQ(caption, "TEST");
    // Buttons only, and neither OK nor Cancel among them.
    EXPECT_EQ(buttons, (std::map<int, std::string>{
                           {IDC_REGISTER, "REGISTER"}, {IDC_RELEASE, "RELEASE"},
                           {IDC_PUT_MESSAGE, "PUT_MESSAGE"}, {IDC_START_TIMER, "START_TIMER"},
                           {IDC_SET_TIMER, "SET_TIMER"}, {IDC_CLEAR_TIMER, "CLEAR_TIMER"},
                           {IDC_RESET_TIMER, "RESET_TIMER"}, {IDC_STOP_TIMER, "STOP_TIMER"},
                           {IDC_ADD_LIST, "ADD_LIST"}, {IDC_TOP_LIST, "TOP_LIST"},
                           {IDC_RESET_LIST, "RESET_LIST"}}));
    EXPECT_TRUE(frameDisabled);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(program.Frame()->IsWindowEnabled());
}

TEST_F(TestDialog, ThePanelOpensAtTheTopLeftOfTheClientAreaBelowTheMenuBar)
{
    QPoint placed;
    QPoint client;
    ASSERT_TRUE(run([&](QDialog* dialog) {
        // Both points are taken in screen coordinates while the dialog is open. The dialog's point
        // includes its window frame, so it is the outer corner that must meet the corner of the
        // view.
        placed = dialog->frameGeometry().topLeft();
        client = view->GetWidget()->mapToGlobal(QPoint(0, 0));
    }));
    EXPECT_EQ(placed, client);
    // Shows that the view's corner lies below the top of the frame window; otherwise the equality
    // above could hold with the dialog covering the menu bar.
    EXPECT_GT(client.y(), program.Frame()->GetWidget()->geometry().top());
}

namespace {

// One button with the driver call it must cause. An empty block means that the driver gets a null
// pointer.
struct CallCase {
    const char* name;
    int button;
    DriverCall expected;  // name and values
    Bytes block;          // what the block holds during the call; empty: no block
};

void PrintTo(const CallCase& row, std::ostream* out) { *out << row.name; }

class DriverButton : public TestDialog, public testing::WithParamInterface<CallCase> {};

} // namespace

TEST_P(DriverButton, HandsTheDriverItsValuesAndABlockThatLivesOnlyForTheCall)
{
    const CallCase& row = GetParam();
    void* address = nullptr;
    HGLOBAL handle = 0;
    DWORD size = 0;
    Bytes seen;
    // Read inside the call, while the block must still be there.
    auto look = [&](void* given) {
        address = given;
        handle = GlobalHandle(given);
        size = GlobalSize(handle);
        if (size >= kBlockBytes)
            seen.assign(static_cast<BYTE*>(given), static_cast<BYTE*>(given) + kBlockBytes);
        // A result other than zero; the dialog must neither close nor show a message box because
        // of it.
        return WORD{7};
    };
    program.driver.onRegister = [&](void* buffer, WORD, WORD, WORD, WORD) { return look(buffer); };
    // Release has no hook here because it passes no block, so address stays null in that case and
    // freedOnReturn is not looked at.
    program.driver.onPutMessage = [&](WORD, void* message) { return look(message); };
    const std::size_t before = program.driver.calls.size();

    bool freedOnReturn = false;
    bool stillOpen = false;
    ASSERT_TRUE(run([&](QDialog* dialog) {
        click(dialog, row.button);
        // Checked right after the click and still inside the dialog, so the block must be freed by
        // the button's handler and not just when the dialog closes. Neither the pointer nor the
        // handle may lead to a block any more.
        freedOnReturn = GlobalHandle(address) == 0 && GlobalSize(handle) == 0;
        stillOpen = dialog->isVisible();
    }));

    // One click makes exactly one call. The earlier count is needed because the list may already
    // hold calls from the program's start.
    ASSERT_EQ(program.driver.calls.size(), before + 1);
    const DriverCall& call = program.driver.calls.back();
    EXPECT_EQ(call.name, row.expected.name);
    EXPECT_EQ(call.values, row.expected.values);
    if (row.block.empty()) {
        EXPECT_EQ(call.pointer, nullptr);
    } else {
        EXPECT_NE(handle, 0);
        EXPECT_EQ(size, kBlockBytes);
        EXPECT_EQ(seen, row.block);
        EXPECT_TRUE(freedOnReturn);
    }
    EXPECT_TRUE(stillOpen);
    EXPECT_TRUE(boxes.Boxes().empty());
}

// Register passes a block of ten zero bytes and the values 2 to 5. PutMessage passes the id 1 and
// a block with the bytes 1 to 8 followed by 1 and 0. Release passes the id 1 alone.
INSTANTIATE_TEST_SUITE_P(Buttons, DriverButton, testing::Values(
    CallCase{"Register", IDC_REGISTER, {"CapiRegister", {2, 3, 4, 5}}, Bytes(kBlockBytes, 0)},
    CallCase{"PutMessage", IDC_PUT_MESSAGE, {"CapiPutMessage", {1}}, {1, 2, 3, 4, 5, 6, 7, 8, 1, 0}},
    CallCase{"Release", IDC_RELEASE, {"CapiRelease", {1}}, {}}), CaseName());

TEST_F(TestDialog, ClicksKeepNothingBetweenThem)
{
    // The id returned is 9, unlike the fixed 1 that the buttons send, so an id that was kept would
    // show in the later calls.
    program.driver.onRegister = [](void*, WORD, WORD, WORD, WORD) { return WORD{9}; };
    const std::size_t before = program.driver.calls.size();
    ASSERT_TRUE(run([&](QDialog* dialog) {
        for (int button : {IDC_REGISTER, IDC_REGISTER, IDC_RELEASE, IDC_PUT_MESSAGE})
            click(dialog, button);
    }));
    const std::vector<DriverCall> calls(program.driver.calls.begin() + before, program.driver.calls.end());
    ASSERT_EQ(calls.size(), 4u);
    // The id the driver gave at registration is not taken up.
    EXPECT_EQ(calls[2], (DriverCall{"CapiRelease", {1}}));
    EXPECT_EQ(calls[3].values, std::vector<DWORD>{1});
    // Each of the three calls with a block, including the two registrations in a row, must have
    // given its own block back.
    for (const DriverCall& call : {calls[0], calls[1], calls[3]})
        EXPECT_EQ(GlobalHandle(call.pointer), 0) << call.name;
}

TEST_F(TestDialog, WithoutABlockTheDriverIsNotCalled)
{
    const std::size_t before = program.driver.calls.size();
    bool stillOpen = false;
    ASSERT_TRUE(run([&](QDialog* dialog) {
        std::vector<HGLOBAL> taken;
        // Takes blocks of one byte until GlobalAlloc returns 0, so the allocation made by the next
        // button click fails too.
        for (HGLOBAL handle; (handle = GlobalAlloc(GMEM_MOVEABLE, 1)) != 0;)
            taken.push_back(handle);
        click(dialog, IDC_REGISTER);
        click(dialog, IDC_PUT_MESSAGE);
        // The blocks are given back before the dialog closes, so the shortage covers the two
        // clicks alone.
        for (const HGLOBAL handle : taken)
            GlobalFree(handle);
        stillOpen = dialog->isVisible();
    }));
    EXPECT_EQ(program.driver.calls.size(), before);
    EXPECT_TRUE(stillOpen);
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(TestDialog, AddListTwiceAppendsCom1ToCom5TwiceOutsideTheLogAndTheCount)
{
    // One real trace line comes first, so that the list, the count and the log can be told apart
    // afterwards.
    trace.Send("one");
    ASSERT_TRUE(run([&](QDialog* dialog) {
        click(dialog, IDC_ADD_LIST);
        click(dialog, IDC_ADD_LIST);
    }));
    EXPECT_EQ(listed(), (std::vector<std::string>{"one", "COM1", "COM2", "COM3", "COM4", "COM5",
                                                  "COM1", "COM2", "COM3", "COM4", "COM5"}));
    // The count begins at -1 and goes up by one with each line from the driver: "one" makes it 0,
    // and the ten lines added by the button leave it there although the list now has eleven.
    EXPECT_EQ(view->m_nTraceCount, 0);
    EXPECT_EQ(logged(), "one\r\n");
}

TEST_F(TestDialog, ResetListEmptiesTheListButKeepsTheCountWhereClearLogResetsBoth)
{
    for (const char* line : {"a", "b", "c"})
        trace.Send(line);
    ASSERT_TRUE(run([&](QDialog* dialog) { click(dialog, IDC_RESET_LIST); }));
    EXPECT_TRUE(listed().empty());
    // Three lines raise the count from -1 to 2. Emptying the list through the button does not
    // touch it, so the next line makes it 3 while the list holds a single entry.
    EXPECT_EQ(view->m_nTraceCount, 2);

    // Later lines are counted on from there.
    trace.Send("d");
    EXPECT_EQ(listed(), std::vector<std::string>{"d"});
    EXPECT_EQ(view->m_nTraceCount, 3);
    // The log keeps all four lines, as the button empties only what is shown.
    EXPECT_EQ(logged(), "a\r\nb\r\nc\r\nd\r\n");

    // The frame's own command is sent for comparison: it empties the list and also puts the count
    // back to its starting value of -1.
    program.Frame()->SendMessage(WM_COMMAND, ID_CLEAR_LOG, 0);
    EXPECT_TRUE(listed().empty());
    EXPECT_EQ(view->m_nTraceCount, -1);
}

TEST_F(TestDialog, TheTimerButtonsAndTopListChangeNothing)
{
    trace.Send("one");
    const std::size_t calls = program.driver.calls.size();
    ASSERT_TRUE(run([&](QDialog* dialog) {
        // Fills the list to six entries, "one" and COM1 to COM5, so that a button which clears,
        // adds or reorders lines would be noticed.
        click(dialog, IDC_ADD_LIST);
        for (int button : {IDC_START_TIMER, IDC_SET_TIMER, IDC_CLEAR_TIMER, IDC_RESET_TIMER, IDC_STOP_TIMER,
                           IDC_TOP_LIST}) {
            // Names the button in each failure, since all six go through the same checks.
            SCOPED_TRACE(button);
            click(dialog, button);
            EXPECT_EQ(listed().size(), 6u);
            EXPECT_EQ(listed().front(), "one");
            EXPECT_EQ(view->m_nTraceCount, 0);
            // LB_ERR means that no line is selected, so TOP_LIST does not move a selection to the
            // top either.
            EXPECT_EQ(view->m_listTrace.GetCurSel(), LB_ERR);
            EXPECT_EQ(program.driver.calls.size(), calls);
            // The timer buttons leave the program's tick timer flag off, START_TIMER included.
            EXPECT_EQ(g_bTickTimerOn, 0);
            EXPECT_TRUE(dialog->isVisible());
        }
    }));
    EXPECT_EQ(logged(), "one\r\n");
    EXPECT_TRUE(boxes.Boxes().empty());
}
