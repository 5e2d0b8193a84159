// The built program run as a user runs it, headless, with a driver module loaded by
// --driver that plays one whole session on the adapter simulator over a
// pseudo-terminal, ended by SIGTERM. What is checked is what a user would look at
// afterwards: the log file's bytes, the settings file, the adapter's transcript and
// the exit status.
#include "tests/support/ChildProcess.h"
#include "tests/support/TaSim.h"
#include "tests/support/TempDir.h"
#include "tests/support/Transcript.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kSessionPatienceMs = 20000;

// The message the module sends in CAPI mode, as the adapter must have received it.
const std::string kListenReq("\x11\x00\x01\x00\x05\x00\x02\x01\x00\x3f\x00\x00\x00\x01\x00\x80\x00", 17);

} // namespace

TEST(SessionRun, ADriverModulePlaysAWholeSessionAndSigtermEndsTheProgram)
{
    TempDir dir;
    const std::string windows = dir.File("windows");
    const std::string root = dir.File("root");
    mkdir(windows.c_str(), 0700);
    const std::string settings = "[CapiInfo]\r\nComId=1\r\nBaudRate=2\r\nLogOrNot=1\r\nInitString=ATE1\r\n";
    WriteFileText(windows + "/Vemtix.INI", settings);
    TaSim sim({"--ident", "E2E TA", "--transcript", dir.File("transcript")});
    ASSERT_FALSE(sim.DevicePath().empty());

    int err[2];
    ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
    const pid_t program = SpawnChild(VEMTIX_PATH,
                                     {"--headless", "--windir", windows, "--drive-root", root, "--driver",
                                      SESSION_DRIVER_MODULE, "--port", "COM2=" + sim.DevicePath()},
                                     -1, err[1], {"QT_LOGGING_RULES=vemtix.debug=true"});
    close(err[1]);
    ASSERT_GT(program, 0);
    const std::string debug = ReadPipe(err[0], "session: done", kSessionPatienceMs);
    kill(program, SIGTERM);
    const int status = ReapChild(program, kSessionPatienceMs);
    close(err[0]);

    ASSERT_NE(debug.find("session: done"), std::string::npos) << debug;
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadFileText(root + "/Vemtix.LOG"),
              "session: ready, tick started 1, slot 1\r\n"
              "session: opening the line\r\n"
              "session: open 1\r\n"
              "session: sent LISTEN_REQ, 17 bytes\r\n"
              "session: got 11 bytes, command 0x05 subcommand 0x01 number 0x0102 info 0\r\n"
              "session: callback 9 77\r\n"
              "session: close 1\r\n"
              "session: done, tick stopped 1\r\n");
    EXPECT_EQ(ReadFileText(windows + "/Vemtix.INI"), settings);
    sim.Stop();
    EXPECT_EQ(TranscriptReceived(dir.File("transcript")), "AT\rATE1\rATI1\rATCM2\r" + kListenReq + "ATCM0\r");
}
