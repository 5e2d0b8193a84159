// The stand-in driver in the running program, driven as a user drives it from the
// hidden test dialog, against the adapter simulator over a pseudo-terminal: REGISTER
// brings the line up, PUT_MESSAGE is decoded (and refused: the dialog's bytes give a
// length of 513), RELEASE brings the line down again.
#include "capi/HostApi.h"
#include "driver/StandInDriver.h"
#include "platform/Comm.h"
#include "res/ResourceIds.h"
#include "tests/support/RunningProgram.h"
#include "tests/support/TaSim.h"
#include "tests/support/Transcript.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

struct Seen {
    BOOL lineOpen;
    BOOL portFree;
    bool portSettingsEnabled;
    std::string pane;
    std::string lastTrace;
    bool operator==(const Seen&) const = default;
};

void PrintTo(const Seen& seen, std::ostream* out)
{
    *out << "{line " << seen.lineOpen << ", port free " << seen.portFree << ", settings "
         << (seen.portSettingsEnabled ? "enabled" : "greyed") << ", pane \"" << seen.pane << "\", last \""
         << seen.lastTrace << "\"}";
}

Seen look(RunningProgram& program)
{
    CVemtixView* view = program.View();
    const CListBox& list = view->m_listTrace;
    return {view->m_bLineOpen, program.Frame()->m_bMsn, view->m_comboPort.IsWindowEnabled() != FALSE,
            program.Frame()->m_wndStatusBar.GetPaneText(0), list.GetText(list.GetCount() - 1)};
}

} // namespace

TEST(TestDialogSession, TheStandInDriverBringsTheLineUpAndDownFromTheTestDialog)
{
    TempDir dir;
    TaSim sim({"--ident", "TA E2E", "--transcript", dir.File("transcript")});
    ASSERT_FALSE(sim.DevicePath().empty());
    const std::string savedPort = CommPortDevice(1);
    SetCommPortDevice(1, sim.DevicePath());  // the driver's default port
    StandInDriver driver(HostApiTable());
    RunningProgram::Options options;
    options.deliverSettings = false;
    options.installed = &driver;
    {
        RunningProgram program(options);
        ASSERT_TRUE(program.Started());
        QCoreApplication::sendPostedEvents();  // the driver's start-up callback
        program.Frame()->SendMessage(WM_COMMAND, ID_USER_TRACE, 0);
        program.Frame()->ActivateFrame(SW_SHOWNORMAL);
        ASSERT_TRUE(QTest::qWaitForWindowActive(program.Frame()->GetWidget()));

        std::vector<Seen> seen{look(program)};
        QTimer::singleShot(0, [&] {
            QWidget* widget = QApplication::activeModalWidget();
            CWnd* dialog = widget ? CWnd::FromWidget(widget) : nullptr;
            ASSERT_NE(dialog, nullptr);
            for (int button : {IDC_REGISTER, IDC_PUT_MESSAGE, IDC_RELEASE}) {
                QTest::mouseClick(dialog->GetDlgItem(button)->GetWidget(), Qt::LeftButton);
                seen.push_back(look(program));
            }
            QTest::keyClick(widget, Qt::Key_Escape);
        });
        QTest::keyClick(program.Frame()->GetWidget(), Qt::Key_T, Qt::AltModifier);

        const std::string ready = "CAPI 1.1 stand-in driver ready on COM1 at 38400 bit/s";
        // The four line ends around the answer's blank line show as they are.
        const std::string ident = "TA E2E\\\\\\\\";
        EXPECT_EQ(seen, (std::vector<Seen>{
                            {0, 1, true, "", ready},
                            {1, 0, false, ident, "app 1 registered, line open on COM1"},
                            {1, 0, false, ident, "app 1 put refused: length 513 is not within 8..180"},
                            {0, 1, true, ident, "app 1 released, line closed"},
                        }));
    }
    SetCommPortDevice(1, savedPort);
    sim.Stop();
    EXPECT_EQ(TranscriptReceived(dir.File("transcript")), "AT\rATZ\rATI1\rATCM2\rATCM0\r");
}
