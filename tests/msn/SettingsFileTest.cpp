// Save Settings: the four keys of section "CapiInfo" in "Vemtix.INI", as the
// program's own reader and Python's configparser read them back, and the Apply step
// after them.
#include "capi/SettingsBlock.h"
#include "msn/SettingsFile.h"
#include "platform/DebugOutput.h"
#include "platform/Directories.h"
#include "platform/GlobalMemory.h"
#include "platform/MessageBox.h"
#include "platform/ProfileFile.h"
#include "res/ResourceIds.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/RunningProgram.h"
#include "tests/support/CaseName.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sstream>
#include <unistd.h>

namespace {

struct Keys {
    std::string comId;
    std::string baudRate;
    std::string logOrNot;
    std::string initString;
    bool operator==(const Keys&) const = default;
};

void PrintTo(const Keys& keys, std::ostream* out)
{
    *out << "ComId=" << keys.comId << " BaudRate=" << keys.baudRate << " LogOrNot=" << keys.logOrNot
         << " InitString='" << keys.initString << "'";
}

// Through the platform's reader, by the name the number dialog uses.
std::string readKey(const char* key)
{
    char buffer[64];
    GetPrivateProfileString("CapiInfo", key, "missing", buffer, sizeof buffer, "vemtix.ini");
    return buffer;
}

Keys readKeys()
{
    return {readKey("ComId"), readKey("BaudRate"), readKey("LogOrNot"), readKey("InitString")};
}

std::string settingsPath()
{
    return GetWindowsDirectory() + "/" + kSettingsFileName;
}

std::string findPython()
{
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::string candidate = folder + "/python3";
        if (!folder.empty() && access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return "";
}

struct PageCase {
    const char* name;
    SettingsContent settings;
    int userTraceToggles;
    Keys expected;
};

void PrintTo(const PageCase& row, std::ostream* out) { *out << row.name; }

class SaveSettings : public testing::TestWithParam<PageCase> {
protected:
    static RunningProgram::Options withPage(const SettingsContent& settings)
    {
        RunningProgram::Options options;
        options.settings = settings;
        return options;
    }
    void save() { program.Frame()->SendMessage(WM_COMMAND, ID_SAVE_SETTINGS, 0); }

    RunningProgram program{withPage(GetParam().settings)};
};

} // namespace

TEST_P(SaveSettings, WritesTheFourKeysThatBothReadersRead)
{
    for (int i = 0; i < GetParam().userTraceToggles; ++i)
        program.Frame()->SendMessage(WM_COMMAND, ID_USER_TRACE, 0);
    save();
    EXPECT_EQ(readKeys(), GetParam().expected);

    const std::string python = findPython();
    if (python.empty())
        GTEST_SKIP() << "no python3 for the second reader";
    const ChildRun run = RunChild(python, {"-c",
                                           "import configparser, sys\n"
                                           "c = configparser.ConfigParser()\n"
                                           "c.read(sys.argv[1])\n"
                                           "s = c['CapiInfo']\n"
                                           "print(s['ComId'], s['BaudRate'], s['LogOrNot'], repr(s['InitString']))\n",
                                           settingsPath()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Keys& keys = GetParam().expected;
    EXPECT_EQ(run.out, keys.comId + " " + keys.baudRate + " " + keys.logOrNot + " '" + keys.initString + "'\n");
}

INSTANTIATE_TEST_SUITE_P(Pages, SaveSettings, testing::Values(
    PageCase{"Com2At57600TraceOffNoInit", {1, 3, "", 64}, 0, {"1", "3", "0", ""}},
    PageCase{"UserTraceOn", {1, 3, "", 64}, 1, {"1", "3", "1", ""}},
    PageCase{"UserTraceOnAndOff", {1, 3, "", 64}, 2, {"1", "3", "0", ""}},
    PageCase{"Com4At115200", {3, 4, "AT&F S0=1", 64}, 0, {"3", "4", "0", "AT&F S0=1"}},
    PageCase{"Com1At9600", {0, 0, "ATZ", 64}, 0, {"0", "0", "0", "ATZ"}}), CaseName());

namespace {

class SaveSettingsPage : public testing::Test {
protected:
    void save() { program.Frame()->SendMessage(WM_COMMAND, ID_SAVE_SETTINGS, 0); }
    std::string blockInitString() const
    {
        auto* block = static_cast<const char*>(GlobalLock(program.settingsBlock));
        std::string text(block + SettingsBlock::kInitStringOffset);
        GlobalUnlock(program.settingsBlock);
        return text;
    }
    WORD blockWord(std::size_t offset) const
    {
        auto* block = static_cast<const BYTE*>(GlobalLock(program.settingsBlock));
        const WORD value = SettingsBlock::GetWord(block, offset);
        GlobalUnlock(program.settingsBlock);
        return value;
    }

    RunningProgram program;
};

} // namespace

TEST_F(SaveSettingsPage, WritesWhatThePageShowsThenAppliesItToTheSettingsBlock)
{
    CVemtixView* view = program.View();
    view->m_comboPort.SetCurSel(2);
    view->m_comboBaud.SetCurSel(1);
    view->m_editInit.SetWindowText("ATX3");
    save();
    EXPECT_EQ(readKeys(), (Keys{"2", "1", "0", "ATX3"}));
    EXPECT_EQ(view->m_strInitString, "ATX3");
    EXPECT_EQ(blockWord(SettingsBlock::kPortIndexOffset), 2);
    EXPECT_EQ(blockWord(SettingsBlock::kSpeedIndexOffset), 1);
    EXPECT_EQ(blockInitString(), "ATX3");
}

TEST_F(SaveSettingsPage, AnOverlongInitStringIsRefusedAndNothingIsWritten)
{
    CVemtixView* view = program.View();
    view->m_comboPort.SetCurSel(0);
    view->m_editInit.SetWindowText(std::string(31, 'A'));
    MessageBoxCapture boxes;
    save();
    ASSERT_EQ(boxes.Texts(), std::vector<std::string>{"Please enter no more than 30 characters."});
    EXPECT_FALSE(std::filesystem::exists(settingsPath()));
    EXPECT_EQ(blockWord(SettingsBlock::kPortIndexOffset), 1);
    EXPECT_EQ(blockInitString(), "ATZ");

    view->m_editInit.SetWindowText(std::string(30, 'A'));
    save();
    EXPECT_EQ(readKey("InitString"), std::string(30, 'A'));
    EXPECT_EQ(boxes.Boxes().size(), 1u);
}

TEST_F(SaveSettingsPage, AListWithoutASelectionLeavesItsKeyAsItWas)
{
    MakeDirectories(GetWindowsDirectory());
    WriteFileText(settingsPath(), "[CapiInfo]\nComId=3\nBaudRate=0\n");
    program.View()->m_comboPort.SetCurSel(-1);
    save();
    EXPECT_EQ(readKeys(), (Keys{"3", "4", "0", "ATZ"}));
}

TEST_F(SaveSettingsPage, WithoutAnyFileTheUnselectedKeyStaysMissing)
{
    program.View()->m_comboBaud.SetCurSel(-1);
    save();
    EXPECT_EQ(readKeys(), (Keys{"1", "missing", "0", "ATZ"}));
}

namespace {

struct RefusedSaveCase {
    std::string name;
    // Puts what refuses the write where the settings file is.
    std::function<void(const std::string& path)> plant;
    std::string reason;
    bool needsRoot = false;
};

void PrintTo(const RefusedSaveCase& row, std::ostream* out) { *out << row.name; }

class RefusedSave : public SaveSettingsPage, public testing::WithParamInterface<RefusedSaveCase> {};

// "mode size text" of `path`, to tell that nothing of it changed.
std::string fingerprint(const std::string& path)
{
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0)
        return "missing";
    const std::string text = S_ISREG(info.st_mode) ? ReadFileText(path) : "";
    return std::to_string(info.st_mode) + ":" + std::to_string(info.st_uid) + " " + text;
}

} // namespace

// The four keys go in one write; a file that cannot be written is shown in a box
// with the reason, left as it was, and the Apply step still runs.
TEST_P(RefusedSave, IsShownWithItsReasonAndLeavesTheFileAsItWas)
{
    const RefusedSaveCase& row = GetParam();
    if (row.needsRoot && geteuid() != 0)
        GTEST_SKIP() << "only root gives a file away";
    MakeDirectories(GetWindowsDirectory());
    row.plant(settingsPath());
    const std::string before = fingerprint(settingsPath()) + " / " + fingerprint(program.dir.File("target"));
    program.View()->m_comboPort.SetCurSel(0);
    MessageBoxCapture boxes;
    save();
    EXPECT_EQ(fingerprint(settingsPath()) + " / " + fingerprint(program.dir.File("target")), before);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    const MessageBoxRecord& box = boxes.Boxes()[0];
    EXPECT_EQ(box.text.rfind("The settings could not be saved: ", 0), 0u) << box.text;
    EXPECT_NE(box.text.find(row.reason), std::string::npos) << box.text;
    EXPECT_EQ(box.caption, "Vemtix Windows Application");
    EXPECT_EQ(box.type, static_cast<UINT>(MB_ICONEXCLAMATION));
    EXPECT_EQ(blockWord(SettingsBlock::kPortIndexOffset), 0);
    EXPECT_EQ(program.View()->m_comboPort.GetCurSel(), 0);
}

INSTANTIATE_TEST_SUITE_P(Files, RefusedSave, testing::Values(
    RefusedSaveCase{"ReadOnly",
                    [](const std::string& path) {
                        WriteFileText(path, "[CapiInfo]\r\nComId=3\r\n");
                        chmod(path.c_str(), 0444);
                    },
                    "cannot write the file: the file is read-only"},
    RefusedSaveCase{"Fifo", [](const std::string& path) { mkfifo(path.c_str(), 0600); }, "not a regular file"},
    RefusedSaveCase{"Folder", [](const std::string& path) { mkdir(path.c_str(), 0700); }, "not a regular file"},
    RefusedSaveCase{"LinkToAnotherUsersFile",
                    [](const std::string& path) {
                        const std::string target = path.substr(0, path.rfind("/windows/")) + "/target";
                        WriteFileText(target, "[theirs]\n");
                        chmod(target.c_str(), 0666);
                        EXPECT_EQ(chown(target.c_str(), 65534, 65534), 0);
                        EXPECT_EQ(symlink(target.c_str(), path.c_str()), 0);
                    },
                    "target belongs to another user (65534)", true}), CaseName());

// A file size limit stands in for a folder on a full disk.
TEST_F(SaveSettingsPage, AFullFolderIsShownAndTheOldFileKept)
{
    MakeDirectories(GetWindowsDirectory());
    const std::string before = "[CapiInfo]\r\nComId=3\r\n";
    WriteFileText(settingsPath(), before);
    program.View()->m_comboPort.SetCurSel(0);
    MessageBoxCapture boxes;
    {
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit none = saved;
        none.rlim_cur = 0;
        auto* previous = std::signal(SIGXFSZ, SIG_IGN);
        setrlimit(RLIMIT_FSIZE, &none);
        save();
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
    }
    EXPECT_EQ(ReadFileText(settingsPath()), before);
    ASSERT_EQ(boxes.Texts(), std::vector<std::string>{"The settings could not be saved: " + settingsPath() +
                                                      ": cannot write the file: File too large."});
    EXPECT_EQ(blockWord(SettingsBlock::kPortIndexOffset), 0);
}

// One replace of a file that can be written, never one per key: a kill in between
// would leave a mix of old and new settings.
TEST_F(SaveSettingsPage, AWritableFileIsReplacedOnceForAllFourKeys)
{
    MakeDirectories(GetWindowsDirectory());
    WriteFileText(settingsPath(), "[CapiInfo]\r\nComId=3\r\nBaudRate=0\r\nLogOrNot=1\r\nInitString=AT\r\n");
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // The temporary file of each replace comes between two renames, so that the
    // kernel cannot fold them into one event as it folds identical neighbours.
    ASSERT_GE(inotify_add_watch(watch, GetWindowsDirectory().c_str(), IN_CREATE | IN_MOVED_TO), 0);
    program.View()->m_comboPort.SetCurSel(0);
    program.View()->m_comboBaud.SetCurSel(3);
    program.View()->m_editInit.SetWindowText("ATX3");
    save();
    int replaces = 0;
    alignas(inotify_event) char events[4096];
    for (ssize_t got; (got = read(watch, events, sizeof events)) > 0;) {
        for (const char* at = events; at < events + got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            replaces += (event->mask & IN_MOVED_TO) && std::string(event->name) == kSettingsFileName;
            at += sizeof(inotify_event) + event->len;
        }
    }
    close(watch);
    EXPECT_EQ(replaces, 1);
    EXPECT_EQ(readKeys(), (Keys{"0", "3", "0", "ATX3"}));
}
