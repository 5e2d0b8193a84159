// The program's dialogs and message boxes as a window manager (openbox on Xvfb)
// frames them: a title bar with a close button only, as on the original platform,
// so that neither minimise nor maximise is offered (and a minimised dialog cannot
// take the main window with it), and a message box wide enough that its caption is
// read whole.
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

class DesktopLook : public testing::Test {
protected:
    void SetUp() override
    {
        desktop = Desktop::Start();
        if (!desktop || !desktop->Started())
            GTEST_SKIP() << "Xvfb cannot start here";
        ASSERT_TRUE(desktop->Managed()) << "openbox did not take the screen; it said:\n" << desktop->ManagerLog();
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

    TempDir dir;
    TaSim adapter;
    std::unique_ptr<Desktop> desktop;
    OwnedChild program;
    std::string main;
};

struct Opened {
    std::vector<std::string> keys;
    std::string title;
};

} // namespace

TEST_F(DesktopLook, DialogsOfferCloseButNeitherMinimiseNorMaximise)
{
    for (const Opened& dialog : {Opened{{"alt+a"}, "About Vemtix"}, Opened{{"alt+t"}, "TEST"},
                                 Opened{{"alt+o", "m"}, "Phone Numbers"}}) {
        const std::string window = Open(dialog.keys, dialog.title);
        ASSERT_NE(window, "") << dialog.title << " did not open";
        const std::string actions = AllowedActions(window);
        EXPECT_NE(actions.find("_NET_WM_ACTION_CLOSE"), std::string::npos) << dialog.title << ": " << actions;
        EXPECT_EQ(actions.find("_NET_WM_ACTION_MINIMIZE"), std::string::npos) << dialog.title << ": " << actions;
        EXPECT_EQ(actions.find("_NET_WM_ACTION_MAXIMIZE"), std::string::npos) << dialog.title << ": " << actions;
        ASSERT_TRUE(desktop->Type(window, {"Escape"}));
        ASSERT_TRUE(desktop->WaitForNoWindow(dialog.title)) << dialog.title << " stayed";
    }
}

TEST_F(DesktopLook, AMessageBoxIsWideEnoughForItsWholeCaption)
{
    // Save Settings names COM1, which MSN Setting then cannot open: a short text
    // under the long caption.
    ASSERT_TRUE(desktop->Type(main, {"alt+s"}));
    const std::string box = Open({"alt+o", "m"}, kCaption);
    ASSERT_NE(box, "") << "no message box came";
    const std::string actions = AllowedActions(box);
    EXPECT_EQ(actions.find("_NET_WM_ACTION_MINIMIZE"), std::string::npos) << actions;

    // openbox's own theme writes titles in bold sans of 8 points, beside the icon and
    // the buttons; what does not fit is cut short.
    QFont title("Sans");
    title.setPointSizeF(8);
    title.setBold(true);
    const QFontMetrics metrics(title);
    const int frameTop = [&] {
        std::smatch match;
        const std::string extents = desktop->Property(box, "_NET_FRAME_EXTENTS");
        return std::regex_search(extents, match, std::regex(R"(= \d+, \d+, (\d+))")) ? std::stoi(match[1]) : 20;
    }();
    const int needed = metrics.horizontalAdvance(kCaption) + 3 * frameTop;
    EXPECT_GE(desktop->Size(box).first, needed);
    // The failure's messages add up along its chain of calls, one box each.
    // One that is going may still be found, and takes the key no more.
    for (std::string next = box; !next.empty(); next = desktop->FindWindow(kCaption))
        desktop->Type(next, {"Return"});
}
