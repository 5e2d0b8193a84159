// The "Phone Numbers" dialog as a user meets it: MSN Setting in the running program,
// the ten fields, OK and Cancel, and the message boxes in the order and with the
// owners a user sees them.
#include "app/FatalSignals.h"
#include "app/TerminationSignals.h"
#include "capi/CapiModule.h"
#include "msn/CMsnDlg.h"
#include "msn/MsnPort.h"
#include "msn/NumberRecord.h"
#include "msn/SettingsFile.h"
#include "platform/Comm.h"
#include "platform/MessageBox.h"
#include "platform/ProfileFile.h"
#include "platform/TerminationRequest.h"
#include "platform/TestClock.h"
#include "res/ResourceIds.h"
#include "tests/support/AdapterLayouts.h"
#include "tests/support/CaseName.h"
#include "tests/support/RunningProgram.h"
#include "tests/support/ScriptedAdapter.h"
#include "tests/support/TaSim.h"
#include "tests/support/Transcript.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

const char* const kTimeout = " GetOkResponse GetTickCount Timeout !";
const char* const kTooLong = "Please enter no more than 20 characters.";

struct Box {
    std::string text;
    bool ownedByDialog;
    bool operator==(const Box&) const = default;
};

void PrintTo(const Box& box, std::ostream* out)
{
    *out << "{\"" << box.text << "\", " << (box.ownedByDialog ? "dialog" : "no owner") << "}";
}

// The known numbers that the record holds for `device`: "0=0301 1= 3=5553".
std::string RecordedFor(const std::string& device)
{
    std::string warning;
    const KnownNumbers numbers = RecordedNumbers(device, warning);
    std::string text;
    for (int n = 0; n < kMsnCount; ++n)
        if (numbers.known[n])
            text += (text.empty() ? "" : " ") + std::to_string(n) + "=" + numbers.numbers[n];
    return text + warning;
}

class MsnDialog : public testing::Test {
protected:
    MsnDialog()
    {
        ForgetRememberedNumbers();
        for (int port = 1; port <= 4; ++port)
            SetCommPortDevice(port, "");
    }

    void StartSimulator(int port, std::vector<std::string> args = {})
    {
        args.insert(args.end(), {"--state", program.dir.File("numbers"), "--transcript", program.dir.File("transcript")});
        sim = std::make_unique<TaSim>(args);
        ASSERT_FALSE(sim->DevicePath().empty());
        SetCommPortDevice(port, sim->DevicePath());
    }
    std::string SimulatorReceived()
    {
        sim->Stop();
        return TranscriptReceived(program.dir.File("transcript"));
    }

    // Runs MSN Setting as the menu does; `inDialog` runs while the dialog is open,
    // once per step, and returns false when it has ended the dialog.
    void RunMsnSetting(const std::function<bool(CWnd& dialog)>& inDialog)
    {
        QTimer stayedOpen;
        stayedOpen.setSingleShot(true);
        stayedOpen.setInterval(3000);
        QObject::connect(&stayedOpen, &QTimer::timeout, [] {
            if (QWidget* open = QApplication::activeModalWidget()) {
                ADD_FAILURE() << "the dialog stayed open";
                QTest::keyClick(open, Qt::Key_Escape);
            }
        });
        std::function<void()> step = [&] {
            QWidget* widget = QApplication::activeModalWidget();
            CWnd* dialog = widget ? CWnd::FromWidget(widget) : nullptr;
            if (!dialog) {
                ADD_FAILURE() << "no dialog open";
                return;
            }
            dialogHwnd = dialog->GetSafeHwnd();
            caption = widget->windowTitle().toStdString();
            if (inDialog(*dialog)) {
                QTimer::singleShot(0, step);
                return;
            }
            // A dialog that stays open when it should have ended fails the test
            // instead of holding it for ever. The bound only ends a failing test.
            stayedOpen.start();
        };
        QTimer::singleShot(0, step);
        program.Frame()->SendMessage(WM_COMMAND, ID_MSN_SETTING, 0);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }

    static std::string Field(CWnd& dialog, int n) { return dialog.GetDlgItem(IDC_MSN0 + n)->GetWindowText(); }
    static void Type(CWnd& dialog, int n, const std::string& text)
    {
        auto* edit = qobject_cast<QLineEdit*>(dialog.GetDlgItem(IDC_MSN0 + n)->GetWidget());
        edit->selectAll();
        QTest::keyClicks(edit, QString::fromStdString(text));
    }
    static void Click(CWnd& dialog, int id) { QTest::mouseClick(dialog.GetDlgItem(id)->GetWidget(), Qt::LeftButton); }

    std::vector<Box> Boxes() const
    {
        std::vector<Box> seen;
        for (const MessageBoxRecord& box : boxes.Boxes()) {
            EXPECT_EQ(box.caption, "Vemtix Windows Application");
            // No owner at all or the dialog: never the frame or another window.
            EXPECT_TRUE(box.owner == 0 || box.owner == dialogHwnd) << box.text << ": owner " << box.owner;
            seen.push_back({box.text, box.owner != 0 && box.owner == dialogHwnd});
        }
        return seen;
    }

    RunningProgram program;
    std::unique_ptr<TaSim> sim;
    MessageBoxCapture boxes;
    HWND dialogHwnd = 0;
    std::string caption;
};

} // namespace

TEST_F(MsnDialog, ShowsTheAdaptersNumbersAndOkWritesTheEditedOnesBack)
{
    WriteFileText(program.dir.File("numbers"), "0=0301\n6=66\n9=999\n");
    WritePrivateProfileString(kSettingsSection, "ComId", "1", kSettingsFileName);
    StartSimulator(2);
    std::vector<std::string> shown;
    std::string focused;
    RunMsnSetting([&](CWnd& dialog) {
        for (int n = 0; n < 10; ++n)
            shown.push_back(Field(dialog, n));
        auto* button = qobject_cast<QPushButton*>(dialog.GetWidget()->focusWidget());
        focused = button ? button->text().toStdString() : "(not a button)";
        Type(dialog, 6, "0815");
        Click(dialog, IDOK);
        return false;
    });
    EXPECT_EQ(caption, "Phone Numbers");
    EXPECT_EQ(shown, (std::vector<std::string>{"0301", "", "", "", "", "", "66", "", "", "999"}));
    EXPECT_EQ(focused, "OK");
    EXPECT_EQ(Boxes(), std::vector<Box>{});
    EXPECT_EQ(ReadFileText(program.dir.File("numbers")), "0=0301\n1=\n2=\n3=\n4=\n5=\n6=0815\n7=\n8=\n9=999\n");
    EXPECT_EQ(g_nMsnCommId, kNoMsnPort);
}

// For vemtix's CAPI applications, which cannot ask the adapter while the line holds
// the port: the record file, read again as the next run would.
TEST_F(MsnDialog, WhatTheDialogReadsAndStoresIsRecordedForItsPortsDevice)
{
    WriteFileText(program.dir.File("numbers"), "0=0301\n3=5553\n");
    WritePrivateProfileString(kSettingsSection, "ComId", "1", kSettingsFileName);
    StartSimulator(2);
    std::string afterReading;
    RunMsnSetting([&](CWnd& dialog) {
        ForgetRememberedNumbers();
        afterReading = RecordedFor(sim->DevicePath());
        Type(dialog, 6, "0815");
        Click(dialog, IDOK);
        return false;
    });
    EXPECT_EQ(afterReading, "0=0301 1= 2= 3=5553 4= 5= 6= 7= 8= 9=");
    ForgetRememberedNumbers();
    EXPECT_EQ(RecordedFor(sim->DevicePath()), "0=0301 1= 2= 3=5553 4= 5= 6=0815 7= 8= 9=");
    // COM1, mapped to no adapter, has none.
    EXPECT_EQ(RecordedFor("/dev/ttyS0"), "");
}

// A number whose write was not answered may or may not be stored: it is unknown
// until it is read again, as are the numbers the set-up could not read.
TEST_F(MsnDialog, ANumberWhoseWriteWentUnansweredIsRecordedAsUnknown)
{
    ScriptedAdapter adapter(std::map<std::string, std::string>{
        {"AT&Z?", "\r\nERROR\r\n"}, {"AT&Z4=42", ""}, {"AT&Z5=55", "\r\nOK\r\n"}});
    SetCommPortDevice(3, adapter.DevicePath());
    int step = 0;
    RunMsnSetting([&](CWnd& dialog) {
        if (step++ == 0) {
            Type(dialog, 4, "42");
            Type(dialog, 5, "55");
            Click(dialog, IDOK);
            return true;
        }
        Click(dialog, IDCANCEL);
        return false;
    });
    ForgetRememberedNumbers();
    EXPECT_EQ(RecordedFor(adapter.DevicePath()), "5=55");
}

TEST_F(MsnDialog, AFieldOfMoreThan20CharactersStopsOkBeforeAnythingIsWritten)
{
    StartSimulator(3);
    int step = 0;
    std::string receivedWhileRefused;
    RunMsnSetting([&](CWnd& dialog) {
        if (step++ == 0) {
            Type(dialog, 2, std::string(21, '1'));
            Click(dialog, IDOK);
            return true;  // the dialog stays open
        }
        EXPECT_GE(g_nMsnCommId, 0);
        Type(dialog, 2, std::string(20, '2'));
        Click(dialog, IDOK);
        return false;
    });
    EXPECT_EQ(step, 2);
    EXPECT_EQ(Boxes(), (std::vector<Box>{{kTooLong, false}}));
    const std::string received = SimulatorReceived();
    // One series of writes only, the one with the 20 characters.
    EXPECT_EQ(received, "AT\rATCM0\rAT&Z?\rAT&Z0=\rAT&Z1=\rAT&Z2=22222222222222222222\rAT&Z3=\rAT&Z4=\r"
                        "AT&Z5=\rAT&Z6=\rAT&Z7=\rAT&Z8=\rAT&Z9=\r");
}

TEST_F(MsnDialog, ASilentSwitchShowsTheWholeChainWithoutOwnerAndCancelTouchesNoPort)
{
    TestClock clock;
    ScriptedAdapter adapter(std::map<std::string, std::string>{{"ATCM0", ""}});
    SetCommPortDevice(3, adapter.DevicePath());
    std::vector<std::string> shown;
    RunMsnSetting([&](CWnd& dialog) {
        for (int n = 0; n < 10; ++n)
            shown.push_back(Field(dialog, n));
        QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Escape);
        return false;
    });
    EXPECT_EQ(Boxes(), (std::vector<Box>{{kTimeout, false},
                                         {" GetOkResponse Failed !", false},
                                         {"InitModem failed !", false},
                                         {"Msn Setup failure!", false}}));
    EXPECT_EQ(shown, std::vector<std::string>(10, ""));
    EXPECT_EQ(adapter.WaitForReceived(9), "AT\rATCM0\r");
}

// Told to end before its set-up, the dialog waits out nothing on a silent adapter,
// and its failures go to standard error, never to a box that waits for a click.
TEST_F(MsnDialog, ATerminationRequestCutsTheSetUpsWaitsAndShowsNoBox)
{
    TestClock clock;
    ScriptedAdapter adapter(std::map<std::string, std::string>{{"ATCM0", ""}});
    SetCommPortDevice(3, adapter.DevicePath());
    const DWORD start = clock.Now();
    CountTerminationRequest();
    RunMsnSetting([&](CWnd&) {
        QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Escape);
        return false;
    });
    const DWORD waited = clock.Now() - start;
    ForgetTerminationRequests();
    EXPECT_LT(waited, 2000u);
    EXPECT_EQ(Boxes(), std::vector<Box>{});
    EXPECT_EQ(g_nMsnCommId, kNoMsnPort);
}

TEST_F(MsnDialog, TheLineOpenedWhileTheDialogIsShownIsLeftAloneByItsCancel)
{
    TestClock clock;
    // The dialog's port (COM3) closes again after the failed probe; the driver then
    // brings up its line on COM2, which gets the id the dialog's port had.
    StartSimulator(3, {"--silent"});
    TaSim line;
    SetCommPortDevice(2, line.DevicePath());
    std::int16_t lineId = -1;
    program.driver.onControl = [&](WORD code, DWORD value) {
        if (code == CTL_SET_COMM_ID)
            lineId = static_cast<std::int16_t>(value);
    };
    RunMsnSetting([&](CWnd& dialog) {
        {
            // The line's bring-up runs its waits on the system clock.
            InstallClock(nullptr);
            EXPECT_EQ(program.Request(REQ_OPEN_LINE, 1), 1);
            InstallClock(&clock);
        }
        Click(dialog, IDCANCEL);
        return false;
    });
    ASSERT_GE(lineId, 0);
    DCB dcb;
    EXPECT_EQ(GetCommState(lineId, &dcb), 0);
    EXPECT_EQ(program.View()->m_bLineOpen, 1);
    EXPECT_EQ(Boxes(), (std::vector<Box>{{kTimeout, false}, {"CheckModemExist failed !", false},
                                         {"Msn Setup failure!", false}}));
    InstallClock(nullptr);
    EXPECT_EQ(program.Request(REQ_CLOSE_LINE, static_cast<LPARAM>(lineId)), 1);
    InstallClock(&clock);
}

// After a failed read OK writes only what the user typed; a write that the
// adapter refuses is named, and the dialog stays open with its port for another
// try or Cancel.
TEST_F(MsnDialog, OkAfterAFailedReadWritesOnlyTheTypedNumberAndARefusalKeepsTheDialogOpen)
{
    ScriptedAdapter adapter(std::map<std::string, std::string>{
        {"AT&Z?", "\r\nERROR\r\n"}, {"AT&Z4=42", "\r\nERROR\r\n"}});
    SetCommPortDevice(3, adapter.DevicePath());
    int step = 0;
    bool portHeld = false;
    RunMsnSetting([&](CWnd& dialog) {
        if (step++ == 0) {
            Type(dialog, 4, "42");
            Click(dialog, IDOK);
            return true;
        }
        portHeld = g_nMsnCommId >= 0;
        Click(dialog, IDCANCEL);
        return false;
    });
    EXPECT_EQ(step, 2);
    EXPECT_TRUE(portHeld);
    EXPECT_EQ(Boxes(), (std::vector<Box>{{" GetSetPhoneResponse Failed !", false},
                                         {"Msn Setup failure!", false},
                                         {" GetOkResponse ERROR!", true},
                                         {"Write Msn Response Error!", true},
                                         {"MSN4 was refused by the adapter (ERROR).\n"
                                          "Press OK to try again, or Cancel.", true}}));
    EXPECT_EQ(adapter.Received(), "AT\rATCM0\rAT&Z?\rAT&Z4=42\r");
    EXPECT_EQ(g_nMsnCommId, kNoMsnPort);
}

// A number with a byte that cannot go back to the adapter is shown, said so, and
// written only once the user has replaced it.
TEST_F(MsnDialog, ANumberThatCannotBeSentBackIsWrittenOnlyWhenReplaced)
{
    const std::string table = "\r\nSubscriber numbers:\r\n0.(10) 1.(11)\r\n2.(12) 3.(1\x1b" "3)\r\n"
                              "4.(a(b) 5.(15)\r\n6.(16) 7.(17)\r\n8.(18) 9.(19)\r\n\r\nOK\r\n";
    ScriptedAdapter adapter(std::map<std::string, std::string>{{"AT&Z?", table}});
    SetCommPortDevice(3, adapter.DevicePath());
    std::string shown;
    RunMsnSetting([&](CWnd& dialog) {
        shown = Field(dialog, 4);
        Type(dialog, 3, "33");
        Click(dialog, IDOK);
        return false;
    });
    EXPECT_EQ(shown, "a(b");
    EXPECT_EQ(Boxes(), (std::vector<Box>{{"MSN3 and MSN4 hold characters that cannot be sent back to the adapter; "
                                          "OK does not change them unless you replace them.",
                                          false}}));
    const std::string received = adapter.Received();
    EXPECT_EQ(received.find("AT&Z4="), std::string::npos) << received;
    EXPECT_NE(received.find("AT&Z2=12\rAT&Z3=33\rAT&Z5=15\r"), std::string::npos) << received;
}

TEST_F(MsnDialog, ATerminationSignalReleasesTheDialogsPortAsCancelDoesAndEndsTheProgram)
{
    StartSimulator(3);
    bool portHeld = false;
    RunMsnSetting([&](CWnd&) {
        portHeld = g_nMsnCommId >= 0;
        OnTerminationRequest();
        return false;
    });
    EXPECT_TRUE(portHeld);
    EXPECT_EQ(g_nMsnCommId, kNoMsnPort);
    QCoreApplication::processEvents();
    EXPECT_EQ(program.Frame(), nullptr);
    // Another program can take the device at once.
    const int fd = open(sim->DevicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0) << std::strerror(errno);
    close(fd);
    // Nothing is written to the adapter after the numbers were read.
    EXPECT_EQ(SimulatorReceived(), "AT\rATCM0\rAT&Z?\r");
}

namespace {

class DialogLayout : public MsnDialog, public testing::WithParamInterface<AdapterLayout> {};

std::string numberNames(const std::vector<int>& digits)
{
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i)
        text += (i == 0 ? "" : i + 1 == digits.size() ? " and " : ", ") + ("MSN" + std::to_string(digits[i]));
    return text;
}

} // namespace

// Whatever the layout of the adapter's answers, the fields show what it holds, OK
// writes the numbers read and the one typed, never one that was not read, and a
// refused write keeps the dialog open until Cancel. The adapter then holds what it
// held, with the typed number where its write went through.
TEST_P(DialogLayout, OkChangesOnlyTheTypedNumberAndNeverOneNotRead)
{
    const AdapterLayout& row = GetParam();
    WriteFileText(program.dir.File("numbers"), LayoutState(kLayoutNumbers));
    StartSimulator(3, row.args);
    std::vector<std::string> shown;
    int step = 0;
    RunMsnSetting([&](CWnd& dialog) {
        if (step++ == 0) {
            for (int n = 0; n < 10; ++n)
                shown.push_back(Field(dialog, n));
            Type(dialog, kChangedDigit, kChangedNumber);
            Click(dialog, IDOK);
            return row.refused >= 0;
        }
        Click(dialog, IDCANCEL);
        return false;
    });
    std::vector<std::string> expected;
    for (int n = 0; n < 10; ++n)
        expected.push_back(LayoutLacks(row, n) ? "" : kLayoutNumbers[static_cast<std::size_t>(n)]);
    EXPECT_EQ(shown, expected);

    std::vector<Box> boxesSeen;
    if (!row.missing.empty()) {
        const bool one = row.missing.size() == 1;
        boxesSeen.push_back({numberNames(row.missing) + (one ? " was" : " were") +
                                 " not found in the adapter's answer; OK does not change " + (one ? "it" : "them") +
                                 " unless you type a number there.",
                             false});
    }
    if (row.refused >= 0) {
        boxesSeen.push_back({" GetOkResponse ERROR!", true});
        boxesSeen.push_back({"Write Msn Response Error!", true});
        boxesSeen.push_back({"MSN" + std::to_string(row.refused) +
                                 " was refused by the adapter (ERROR).\nPress OK to try again, or Cancel.",
                             true});
    }
    EXPECT_EQ(Boxes(), boxesSeen);
    EXPECT_EQ(step, row.refused >= 0 ? 2 : 1);
    EXPECT_EQ(g_nMsnCommId, kNoMsnPort);
    const std::string received = SimulatorReceived();
    for (const int n : row.missing)
        EXPECT_EQ(received.find("AT&Z" + std::to_string(n) + "="), std::string::npos) << received;
    EXPECT_EQ(ReadFileText(program.dir.File("numbers")), LayoutState(LayoutHeldAfterChange(row)));
}

INSTANTIATE_TEST_SUITE_P(Adapters, DialogLayout, testing::ValuesIn(kAdapterLayouts), CaseName());

namespace {

bool sameSettings(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           cfgetospeed(&a) == cfgetospeed(&b);
}

class SignalWithTheDialogOpen : public MsnDialog, public testing::WithParamInterface<int> {
protected:
    SignalWithTheDialogOpen()
    {
        // Some of these signals dump core by default: none of that here.
        getrlimit(RLIMIT_CORE, &m_savedCore);
        rlimit none = m_savedCore;
        none.rlim_cur = 0;
        setrlimit(RLIMIT_CORE, &none);
    }
    ~SignalWithTheDialogOpen() override { setrlimit(RLIMIT_CORE, &m_savedCore); }

private:
    rlimit m_savedCore{};
};

} // namespace

// A signal that ends the program while the dialog holds the port gives the device
// its settings back and frees it, as for the line. The program is a copy of this
// process, made while the dialog is open, so that the signal ends that copy alone.
TEST_P(SignalWithTheDialogOpen, RestoresThePortThenEndsByTheSignal)
{
    StartSimulator(3);
    termios before{};
    ASSERT_TRUE(ReadDeviceSettings(sim->DevicePath(), before));
    int status = 0;
    termios after{};
    int exclusive = -1;
    RunMsnSetting([&](CWnd&) {
        EXPECT_NE(g_nMsnCommId, kNoMsnPort);
        const pid_t child = fork();
        if (child == 0) {
            InstallFatalSignalHandlers();
            raise(GetParam());
            _exit(99);
        }
        waitpid(child, &status, 0);
        // Before the dialog's own cancel gives the port back.
        const int fd = open(sim->DevicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        EXPECT_GE(fd, 0) << std::strerror(errno);
        tcgetattr(fd, &after);
        ioctl(fd, TIOCGEXCL, &exclusive);
        close(fd);
        QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Escape);
        return false;
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), GetParam());
    EXPECT_TRUE(sameSettings(before, after)) << "the device was left in the dialog's settings";
    EXPECT_EQ(exclusive, 0) << "the device was left exclusive";
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalWithTheDialogOpen,
                         testing::Values(SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGTRAP, SIGXCPU, SIGPWR),
                         CaseName(SignalName));
