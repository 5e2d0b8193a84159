// The README's first tour, as a new user follows it: make run's script from a fresh
// home on a desktop (Xvfb and openbox), each step typed as the tour says, and what
// the step says the user will see checked where it shows outside the window: the
// windows that open and close, the trace log's new line after each step (the log
// holds what the trace list shows), the simulator's state file, the settings file,
// what the second terminal's CAPI application shows and the script's end. The
// status bar and the greyed settings of steps 3 to 5 are checked inside the program
// by TestDialogSessionTest. When the tour changes, this test changes with it.
#include "tests/support/ChildProcess.h"
#include "tests/support/Desktop.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kMainWindow = "CAPI 1.1A CONFIGURATION";

// The log's lines, without their CR LF.
std::vector<std::string> LogLines(const std::string& path)
{
    std::vector<std::string> lines;
    const std::string text = ReadFileText(path);
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

bool FileHolds(const std::string& path, const std::string& text)
{
    return ReadFileText(path).find(text) != std::string::npos;
}

// Waits until the log (which holds what the trace list shows) has `count` lines and
// gives the last of them.
std::string LogLine(const std::string& path, std::size_t count)
{
    WaitFor([&] { return LogLines(path).size() >= count; }, Desktop::kPatienceMs);
    const std::vector<std::string> lines = LogLines(path);
    return lines.size() >= count ? lines[count - 1] : "";
}

} // namespace

TEST(FirstTour, EachStepOfTheReadmeWorksInOrderAndShowsWhatItSays)
{
    const std::unique_ptr<Desktop> desktop = Desktop::Start();
    if (!desktop || !desktop->Started())
        GTEST_SKIP() << "Xvfb cannot start here";
    ASSERT_TRUE(desktop->Managed()) << "openbox did not take the screen; it said:\n" << desktop->ManagerLog();

    // A fresh home: the user's folders are the default ones under it, none made yet.
    TempDir home;
    const std::string runtime = home.File("run");
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
    const std::string config = home.File(".config/vemtix");
    const std::string state = home.File(".local/state/vemtix");
    std::vector<std::string> command{"-u", "XDG_CONFIG_HOME", "-u", "XDG_STATE_HOME", "-u", "QT_QPA_PLATFORM",
                                     "HOME=" + home.Path(), "XDG_RUNTIME_DIR=" + runtime,
                                     desktop->Environment().front(), RUN_SCRIPT, BUILD_DIR};
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    const int err = open(home.File("stderr").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    OwnedChild script(SpawnChild("/usr/bin/env", command, out[1], err));
    close(out[1]);
    close(err);
    ASSERT_TRUE(script.Running());
    const std::string told = ReadPipe(out[0], "run: vemtix", Desktop::kPatienceMs);
    close(out[0]);
    ASSERT_NE(told.find("run: vemtix"), std::string::npos) << told << ReadFileText(home.File("stderr"));

    // 1. The window opens, with the driver's first line.
    const std::string main = desktop->WaitForWindow(kMainWindow);
    ASSERT_NE(main, "") << ReadFileText(home.File("stderr"));
    const std::string log = state + "/Vemtix.LOG";
    EXPECT_EQ(LogLine(log, 1), "CAPI 1.1 stand-in driver ready on COM1 at 38400 bit/s");

    // 2. Ctrl+L: User Trace on.
    ASSERT_TRUE(desktop->Type(main, {"ctrl+l"}));

    // 3. Alt+T opens TEST, which is dragged aside; Enter presses REGISTER, which
    // has the focus.
    ASSERT_TRUE(desktop->Type(main, {"alt+t"}));
    const std::string test = desktop->WaitForWindow("TEST");
    ASSERT_NE(test, "") << "Alt+T opened no TEST dialog";
    ASSERT_TRUE(desktop->Move(test, 700, 100));
    ASSERT_TRUE(desktop->Type(test, {"Return"}));
    EXPECT_EQ(LogLine(log, 2), "app 1 registered, line open on COM1");
    // 4. Two Tabs on, PUT_MESSAGE.
    ASSERT_TRUE(desktop->Type(test, {"Tab", "Tab", "Return"}));
    EXPECT_EQ(LogLine(log, 3), "app 1 put refused: length 513 is not within 8..180");
    // 5. Shift+Tab back, RELEASE; Escape closes TEST.
    ASSERT_TRUE(desktop->Type(test, {"shift+Tab", "Return"}));
    EXPECT_EQ(LogLine(log, 4), "app 1 released, line closed");
    ASSERT_TRUE(desktop->Type(test, {"Escape"}));
    ASSERT_TRUE(desktop->WaitForNoWindow("TEST")) << "Escape did not close the TEST dialog";

    // 6. Options > MSN Setting opens the numbers of COM3's simulator; two Tabs reach
    // MSN0, Enter presses OK, and the simulator keeps the number.
    ASSERT_TRUE(desktop->Type(main, {"alt+o", "m"}));
    const std::string numbers = desktop->WaitForWindow("Phone Numbers");
    ASSERT_NE(numbers, "") << "Options > MSN Setting opened no Phone Numbers dialog";
    ASSERT_TRUE(desktop->Type(numbers, {"Tab", "Tab"}));
    ASSERT_TRUE(desktop->TypeText(numbers, "0301234567"));
    ASSERT_TRUE(desktop->Type(numbers, {"Return"}));
    ASSERT_TRUE(desktop->WaitForNoWindow("Phone Numbers"));
    EXPECT_TRUE(WaitFor([&] { return FileHolds(state + "/ta-sim-COM3.state", "0=0301234567\n"); },
                        Desktop::kPatienceMs))
        << ReadFileText(state + "/ta-sim-COM3.state");
    EXPECT_FALSE(FileHolds(state + "/ta-sim-COM1.state", "0301234567"));

    // 7. Alt+S writes the settings file.
    ASSERT_TRUE(desktop->Type(main, {"alt+s"}));
    const std::string settings = config + "/Vemtix.INI";
    EXPECT_TRUE(WaitFor([&] { return FileHolds(settings, "InitString=ATZ"); }, Desktop::kPatienceMs));
    for (const char* line : {"[CapiInfo]", "ComId=0", "BaudRate=2", "LogOrNot=1", "InitString=ATZ"})
        EXPECT_TRUE(FileHolds(settings, line)) << line << " is not in\n" << ReadFileText(settings);

    // 8. In a second terminal, vemtix-capi is a CAPI application: info names the
    // driver; send registers, puts a LISTEN_REQ and shows the simulator's answer.
    const ChildRun info = RunChild(VEMTIX_CAPI_PATH, {"info"}, {"HOME=" + home.Path(), "XDG_RUNTIME_DIR=" + runtime});
    EXPECT_EQ(info.exitCode, 0) << info.err;
    EXPECT_NE(info.out.find("manufacturer: \"vemtix stand-in driver\""), std::string::npos) << info.out;
    int capiOut[2];
    ASSERT_EQ(pipe2(capiOut, O_CLOEXEC), 0);
    const int capiErr = open(home.File("capi.err").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    OwnedChild capi(SpawnChild(VEMTIX_CAPI_PATH, {"send", "1100000005000201003f00000001008000"}, capiOut[1], capiErr,
                               {"HOME=" + home.Path(), "XDG_RUNTIME_DIR=" + runtime}));
    close(capiOut[1]);
    close(capiErr);
    const std::string answer = ReadPipe(capiOut[0], "", Desktop::kPatienceMs);
    close(capiOut[0]);
    EXPECT_EQ(capi.Reap(Desktop::kPatienceMs), 0) << ReadFileText(home.File("capi.err"));
    EXPECT_NE(answer.find("< LISTEN_CONF app 1 number 0x0102 length 11: controller 0x00 info 0x0000"), std::string::npos) << answer;

    // 9. A call to the echo number; then an MSN stored in COM1's simulator, an
    // answer that waits, and the network's call through the FIFO that make run named.
    const std::vector<std::string> user{"HOME=" + home.Path(), "XDG_RUNTIME_DIR=" + runtime};
    const ChildRun call = RunChild(VEMTIX_CAPI_PATH, {"call", "100", "--data", "hello"}, user);
    EXPECT_EQ(call.exitCode, 0) << call.err;
    EXPECT_EQ(call.out, "hello");
    std::smatch device;
    std::smatch fifo;
    ASSERT_TRUE(std::regex_search(told, device, std::regex(R"(run: COM1 on (\S+) )"))) << told;
    ASSERT_TRUE(std::regex_search(told, fifo, std::regex(R"(run: COM1's network takes calls: echo 'call 555 MSN' > (\S+))")))
        << told;
    const ChildRun store = RunChild(VEMTIX_MSN_PATH, {"--device", device[1], "set", "3=200"}, user);
    EXPECT_EQ(store.exitCode, 0) << store.err;
    int answerOut[2];
    ASSERT_EQ(pipe2(answerOut, O_CLOEXEC), 0);
    OwnedChild answerer(SpawnChild(VEMTIX_CAPI_PATH, {"--wait", "20000", "answer", "--echo"}, answerOut[1], -1, user));
    close(answerOut[1]);
    ASSERT_TRUE(WaitFor([&] { return FileHolds(log, "app 1 put LISTEN_REQ #1, 17 bytes"); }, Desktop::kPatienceMs));
    {
        std::ofstream calls(fifo[1].str());
        calls << "call 555 200\n";
    }
    const std::string taken = ReadPipe(answerOut[0], "hello from 555", Desktop::kPatienceMs);
    close(answerOut[0]);
    EXPECT_EQ(taken, "hello from 555");
    EXPECT_EQ(answerer.Reap(Desktop::kPatienceMs), 0);

    // 10. Alt+X ends the program, and the script with it; the log holds the trace
    // list's lines of every step.
    ASSERT_TRUE(desktop->Type(main, {"alt+x"}));
    EXPECT_EQ(script.Reap(Desktop::kPatienceMs), 0)
        << "make run's script did not end with the program, with status 0\n" << ReadFileText(home.File("stderr"));
    const std::vector<std::string> logged = LogLines(log);
    const std::vector<std::string> window{"CAPI 1.1 stand-in driver ready on COM1 at 38400 bit/s",
                                          "app 1 registered, line open on COM1",
                                          "app 1 put refused: length 513 is not within 8..180",
                                          "app 1 released, line closed"};
    ASSERT_GT(logged.size(), window.size() + 1);
    EXPECT_EQ(std::vector<std::string>(logged.begin(), logged.begin() + 4), window);
    EXPECT_EQ(logged[4], "app 1 registered, line open on COM1");
    EXPECT_EQ(logged.back(), "app 1 released, line closed");
}
