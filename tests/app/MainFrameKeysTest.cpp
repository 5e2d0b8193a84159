// The main frame's keys come only from its accelerator table, whatever the menu
// texts name; and the About box.
#include "app/CMainFrame.h"
#include "app/CVemtixApp.h"
#include "app/CVemtixDoc.h"
#include "framework/CSingleDocTemplate.h"
#include "platform/Directories.h"
#include "res/ResourceIds.h"
#include "res/Resources.h"
#include "service/CVemtixView.h"
#include "tests/support/FakeDriver.h"
#include "tests/support/RunningProgram.h"
#include "tests/support/TempDir.h"
#include "tests/support/CaseName.h"

#include <QApplication>
#include <QMainWindow>
#include <QStyle>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>

namespace {

// Keeps the commands its keys send instead of carrying them out.
class CommandRecordingFrame : public CMainFrame {
public:
    // A state object means that someone asks how an item should look, and the real frame answers.
    // Without one the command is to be carried out; it is noted and reported as handled, so that
    // it has no effect.
    bool RouteCommand(UINT id, CCmdUI* state) override
    {
        if (state)
            return CMainFrame::RouteCommand(id, state);
        commands.push_back(id);
        return true;
    }

    std::vector<UINT> commands;
};

struct KeyCase {
    Qt::Key key;
    Qt::KeyboardModifier modifier;
    // Without a value, the key must send no command at all.
    std::optional<UINT> command;
};

// Qt's codes for the letter keys equal the capital letters in ASCII, so Key_A with Alt prints as
// Alt+A.
void PrintTo(const KeyCase& row, std::ostream* out)
{
    *out << (row.modifier == Qt::AltModifier ? "Alt+" : "Ctrl+") << static_cast<char>(row.key);
}

// Puts document, frame and view together through a template of its own, because the frame has to
// be the recording one.
class RecordingFrameTest : public testing::Test {
protected:
    void SetUp() override
    {
        SetDriveRoot(dir.Path());
        RegisterVemtixResources();
        docTemplate = std::make_unique<CSingleDocTemplate>(
            IDR_MAINFRAME, [] { return std::make_unique<CVemtixDoc>(); },
            [this] {
                auto made = std::make_unique<CommandRecordingFrame>();
                // Only borrowed: ownership leaves with the returned pointer, so this one is good
                // only as long as the frame lives.
                frame = made.get();
                return made;
            },
            [] { return std::make_unique<CVemtixView>(); });
        ASSERT_NE(docTemplate->OpenDocumentFile(), nullptr);
        window = qobject_cast<QMainWindow*>(frame->GetWidget());
        frame->ActivateFrame(SW_SHOWNORMAL);
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    }

    TempDir dir;
    FakeDriver driver;
    // Refers to the driver and is therefore declared after it. Members are destroyed in reverse,
    // so the template and the application go first, then this scope, and the driver after it.
    ScopedCapiDriver scoped{driver};
    CVemtixApp app;
    std::unique_ptr<CSingleDocTemplate> docTemplate;
    CommandRecordingFrame* frame = nullptr;
    QMainWindow* window = nullptr;
};

class MainFrameKeys : public RecordingFrameTest, public testing::WithParamInterface<KeyCase> {};

} // namespace

TEST_P(MainFrameKeys, SendOnlyTheCommandsOfTheAcceleratorTable)
{
    QTest::keyClick(window, GetParam().key, GetParam().modifier);
    // The list must hold exactly this one command, so a key taken up by both the table and a menu
    // text would fail with two entries.
    if (GetParam().command)
        EXPECT_EQ(frame->commands, std::vector<UINT>{*GetParam().command});
    else
        EXPECT_TRUE(frame->commands.empty());
}

INSTANTIATE_TEST_SUITE_P(Keys, MainFrameKeys, testing::Values(
    KeyCase{Qt::Key_A, Qt::AltModifier, ID_ABOUT},
    KeyCase{Qt::Key_C, Qt::ControlModifier, ID_CLEAR_LOG},
    KeyCase{Qt::Key_L, Qt::ControlModifier, ID_USER_TRACE},
    KeyCase{Qt::Key_N, Qt::ControlModifier, ID_RD_TRACE},
    KeyCase{Qt::Key_S, Qt::ControlModifier, ID_STATUS_BAR},
    KeyCase{Qt::Key_S, Qt::AltModifier, ID_SAVE_SETTINGS},
    KeyCase{Qt::Key_T, Qt::AltModifier, ID_TEST},   // its menu is gone, its key is not
    KeyCase{Qt::Key_X, Qt::AltModifier, ID_EXIT},
    // named by menu texts only
    KeyCase{Qt::Key_U, Qt::ControlModifier, std::nullopt},
    KeyCase{Qt::Key_D, Qt::ControlModifier, std::nullopt},
    KeyCase{Qt::Key_T, Qt::ControlModifier, std::nullopt},
    KeyCase{Qt::Key_M, Qt::ControlModifier, std::nullopt}), CaseName());

TEST_F(RecordingFrameTest, AcceleratorsWinOverTheEditFieldWithTheFocus)
{
    auto* view = dynamic_cast<CVemtixView*>(frame->GetActiveView());
    ASSERT_NE(view, nullptr);
    QWidget* edit = view->m_editInit.GetWidget();
    edit->setFocus();
    ASSERT_TRUE(edit->hasFocus());
    // A text field would take this key as its own copy command, so the accelerator has to see it
    // first.
    QTest::keyClick(edit, Qt::Key_C, Qt::ControlModifier);
    // The exit command is only noted by the recording frame, so the window is still there and both
    // keys can be checked together.
    QTest::keyClick(edit, Qt::Key_X, Qt::AltModifier);
    EXPECT_EQ(frame->commands, (std::vector<UINT>{ID_CLEAR_LOG, ID_EXIT}));
}

TEST(AboutBox, OpensOnItsCommandAndOkClosesIt)
{
    // The whole program is needed here, since the recording frame would note the command and open
    // no box.
    RunningProgram program;
    std::string caption;
    std::string look;
    // Queued before the command is sent, because SendMessage does not return until the box is
    // closed; the box's event loop runs this.
    QTimer::singleShot(0, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        caption = dialog->windowTitle().toStdString();
        // Dialogs made after start-up have the three-dimensional look.
        look = dialog->style()->name().toStdString();
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    program.Frame()->SendMessage(WM_COMMAND, ID_ABOUT, 0);
    EXPECT_EQ(caption, "About Vemtix");
    EXPECT_EQ(look, "fusion");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(program.Frame()->IsWindowVisible());
    EXPECT_EQ(program.driver.calls.size(), 2u);  // the two announcements, nothing since
}
