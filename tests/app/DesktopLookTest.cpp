// The program's dialogs and message boxes as window managers frame them (openbox,
// metacity as GNOME's X11 one, and Xfce's xfwm4, each on Xvfb): a title bar with
// the caption of the dialog's template, the move and the close offered, and the
// window manager's close (its button's and Alt+F4's) ending the dialog as its
// Cancel would. The main
// window keeps its minimise. A message box is wide enough that its caption can be
// read whole.
#include "tests/support/CaseName.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Desktop.h"
#include "tests/support/TaSim.h"
#include "tests/support/TempDir.h"

#include <QFont>
#include <QFontMetrics>
#include <gtest/gtest.h>

#include <regex>

namespace {

constexpr const char* kMainWindow = "CAPI 1.1A CONFIGURATION";
constexpr const char* kCaption = "Vemtix Windows Application";

struct ManagerCase {
    const char* name;
    WindowManager manager;
};

void PrintTo(const ManagerCase& row, std::ostream* out) { *out << row.name; }

// Left, right, top and bottom of the frame around a window's inside.
struct FrameExtents {
    int left = 0, right = 0, top = 0, bottom = 0;
};

class DesktopLook : public testing::TestWithParam<ManagerCase> {
protected:
    void SetUp() override
    {
        desktop = Desktop::Start(GetParam().manager);
        if (!desktop || !desktop->Started())
            GTEST_SKIP() << "Xvfb cannot start here";
        ASSERT_TRUE(desktop->Managed()) << GetParam().name << " did not take the screen; it said:\n"
                                        << desktop->ManagerLog();
        // COM3 has an adapter behind it; COM1 names a device that is not there.
        std::vector<std::string> args{"-platform", "xcb", "--windir", dir.Path(), "--drive-root", dir.Path(),
                                      "--port", "COM3=" + adapter.DevicePath(), "--port", "COM1=" + dir.File("absent")};
        std::vector<std::string> environment = desktop->Environment();
        environment.push_back("XDG_RUNTIME_DIR=" + dir.Path());
        program = OwnedChild(SpawnChild(VEMTIX_PATH, args, desktop->DevNull(), -1, environment));
        ASSERT_TRUE(program.Running());
        main = desktop->WaitForWindow(kMainWindow);
        ASSERT_NE(main, "") << "the main window was not mapped";
    }

    // Opens a window with `keys` typed into the main window, and waits for it.
    std::string Open(const std::vector<std::string>& keys, const std::string& title)
    {
        if (!desktop->Type(main, keys))
            return "";
        return desktop->WaitForWindow(title);
    }

    std::string AllowedActions(const std::string& window)
    {
        return desktop->Property(window, "_NET_WM_ALLOWED_ACTIONS");
    }

    // The frame, once the window manager has put one round the window.
    FrameExtents Frame(const std::string& window)
    {
        FrameExtents frame;
        const std::regex numbers(R"(= (\d+), (\d+), (\d+), (\d+))");
        WaitFor([&] {
            std::smatch match;
            const std::string text = desktop->Property(window, "_NET_FRAME_EXTENTS");
            if (!std::regex_search(text, match, numbers))
                return false;
            frame = {std::stoi(match[1]), std::stoi(match[2]), std::stoi(match[3]), std::stoi(match[4])};
            return true;
        }, Desktop::kPatienceMs);
        return frame;
    }

    // A title bar, the move and the close; `what` names the window in failures.
    void ExpectDialogFrame(const std::string& window, const std::string& what)
    {
        const FrameExtents frame = Frame(window);
        // A title bar makes the frame's top deeper than its bottom edge.
        EXPECT_GT(frame.top, frame.bottom) << what << ": no title bar";
        const std::string actions = AllowedActions(window);
        EXPECT_NE(actions.find("_NET_WM_ACTION_MOVE"), std::string::npos) << what << ": " << actions;
        EXPECT_NE(actions.find("_NET_WM_ACTION_CLOSE"), std::string::npos) << what << ": " << actions;
    }

    TempDir dir;
    TaSim adapter;
    std::unique_ptr<Desktop> desktop;
    OwnedChild program;
    std::string main;
};

struct Opened {
    std::vector<std::string> keys;
    std::string title;  // the caption of its template
};

} // namespace

TEST_P(DesktopLook, DialogsHaveATitleBarAMoveAndACloseThatWorks)
{
    EXPECT_NE(desktop->ManagerName(), "") << "the window manager did not name itself";
    for (const Opened& dialog : {Opened{{"alt+a"}, "About Vemtix"}, Opened{{"alt+t"}, "TEST"},
                                 Opened{{"alt+o", "m"}, "Phone Numbers"}}) {
        const std::string window = Open(dialog.keys, dialog.title);
        ASSERT_NE(window, "") << dialog.title << " did not open";
        ExpectDialogFrame(window, dialog.title);
        // The window manager's close, not a key of the dialog's own.
        ASSERT_TRUE(desktop->Close(window));
        ASSERT_TRUE(desktop->WaitForNoWindow(dialog.title)) << dialog.title << " stayed after the close";
    }
    const std::string actions = AllowedActions(main);
    EXPECT_NE(actions.find("_NET_WM_ACTION_MINIMIZE"), std::string::npos) << actions;
    EXPECT_NE(desktop->FindWindow(kMainWindow), "") << "a close of a dialog closed the main window";
}

TEST_P(DesktopLook, AMessageBoxHasAFrameWideEnoughForItsWholeCaption)
{
    // Save Settings names COM1, which MSN Setting then cannot open: a short text
    // under the long caption.
    ASSERT_TRUE(desktop->Type(main, {"alt+s"}));
    const std::string box = Open({"alt+o", "m"}, kCaption);
    ASSERT_NE(box, "") << "no message box came";
    ExpectDialogFrame(box, "the message box");

    // Title bars write bold, at about the size of the text of their windows or
    // larger, beside the icon and the buttons (each about as wide as the bar is
    // high); what does not fit is cut short.
    QFont title("Sans");
    title.setPointSizeF(9);
    title.setBold(true);
    const QFontMetrics metrics(title);
    const int needed = metrics.horizontalAdvance(kCaption) + 2 * Frame(box).top;
    EXPECT_GE(desktop->Size(box).first, needed);
    // The failure's messages add up along its chain of calls, one box each.
    // One that is going may still be found, and takes the key no more.
    for (std::string next = box; !next.empty(); next = desktop->FindWindow(kCaption))
        desktop->Type(next, {"Return"});
}

INSTANTIATE_TEST_SUITE_P(Managers, DesktopLook, testing::Values(
    ManagerCase{"Openbox", WindowManager::Openbox},
    ManagerCase{"Metacity", WindowManager::Metacity},
    ManagerCase{"Xfwm4", WindowManager::Xfwm4}), CaseName());
