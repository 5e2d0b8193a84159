// vemtix-capi against the program as make run sets it up: the stand-in driver,
// the adapter simulator on a pseudo-terminal and the gateway, all in this test's
// process, with vemtix-capi run as the separate program a user runs in a second
// terminal. What is checked is what the user sees: the tool's output, the trace
// list, the status bar and the line's state.
#include "capi/HostApi.h"
#include "driver/StandInDriver.h"
#include "gateway/Gateway.h"
#include "platform/Comm.h"
#include "res/ResourceIds.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/RunningProgram.h"
#include "tests/support/ServedChild.h"
#include "tests/support/TaSim.h"
#include "tests/support/TempDir.h"

#include <QCoreApplication>
#include <gmock/gmock.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using testing::HasSubstr;
using testing::Not;

namespace {

// The LISTEN_REQ of the README's tour, typed with application id 0.
const std::string kListenHex = "1100000005000201003f00000001008000";

// A vemtix-capi run in the background, served by this thread's loop meanwhile.
struct Tool : ServedChild {
    explicit Tool(const std::vector<std::string>& args) : ServedChild(VEMTIX_CAPI_PATH, args) {}
    static bool ServeUntil(const std::function<bool()>& done) { return ServeLoopUntil(done); }
};

class CapiToolSession : public testing::Test {
protected:
    CapiToolSession() : savedPort(CommPortDevice(1))
    {
        SetCommPortDevice(1, sim.DevicePath());
        options.deliverSettings = false;
        options.installed = &driver;
        program = std::make_unique<RunningProgram>(options);
        QCoreApplication::sendPostedEvents();
        program->Frame()->SendMessage(WM_COMMAND, ID_USER_TRACE, 0);
        gatewayStarted = gateway.Start();
    }
    ~CapiToolSession() override
    {
        program.reset();
        SetCommPortDevice(1, savedPort);
    }

    std::vector<std::string> Trace() const
    {
        const CListBox& list = program->View()->m_listTrace;
        std::vector<std::string> lines;
        for (int i = 0; i < list.GetCount(); ++i)
            lines.push_back(list.GetText(i));
        return lines;
    }

    bool Traced(const std::string& line) const
    {
        const std::vector<std::string> lines = Trace();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    TaSim sim{{"--ident", "TA CAPI"}};
    std::string savedPort;
    StandInDriver driver{HostApiTable()};
    RunningProgram::Options options;
    std::unique_ptr<RunningProgram> program;
    Gateway gateway;
    bool gatewayStarted = false;
};

} // namespace

TEST_F(CapiToolSession, SendPutsAListenRequestAndShowsItsConfirmationWhileTheLineIsUp)
{
    ASSERT_TRUE(program->Started());
    ASSERT_TRUE(gatewayStarted);
    Tool tool({"send", kListenHex});
    bool lineWasUp = false;
    std::string pane;
    Tool::ServeUntil([&] {
        if (program->View()->m_bLineOpen) {
            lineWasUp = true;
            pane = program->Frame()->m_wndStatusBar.GetPaneText(0);
        }
        return tool.Ended();
    });
    EXPECT_EQ(tool.Finish(), 0) << tool.Err();
    EXPECT_EQ(tool.Out(), "> LISTEN_REQ app 1 number 0x0102 length 17: controller 0x00 info_mask 0x0000003F "
                          "eaz_mask 0x0001 si_mask 0x0080  (0x0000 no error)\n"
                          "< LISTEN_CONF app 1 number 0x0102 length 11: controller 0x00 info 0x0000\n");
    EXPECT_TRUE(lineWasUp);
    EXPECT_THAT(pane, HasSubstr("TA CAPI"));
    EXPECT_FALSE(program->View()->m_bLineOpen);
    EXPECT_TRUE(Traced("app 1 registered, line open on COM1"));
    EXPECT_TRUE(Traced("app 1 put LISTEN_REQ #258, 17 bytes"));
    EXPECT_TRUE(Traced("app 1 got LISTEN_CONF #258, info 0x0000"));
    EXPECT_TRUE(Traced("app 1 released, line closed"));

    Tool json({"--json", "send", kListenHex});
    EXPECT_EQ(json.Finish(), 0) << json.Err();
    EXPECT_THAT(json.Out(), HasSubstr("{\"name\":\"LISTEN_CONF\",\"command\":\"0x05\",\"subcommand\":\"0x01\","
                                      "\"app_id\":1,\"number\":\"0x0102\",\"length\":11,\"parameters\":\"000000\","
                                      "\"fields\":{\"controller\":0,\"info\":0},\"direction\":\"in\"}\n"));
}

TEST_F(CapiToolSession, TwoApplicationsKeepTheirOwnConfirmationsAndAKilledOneIsReleased)
{
    ASSERT_TRUE(program->Started());
    ASSERT_TRUE(gatewayStarted);
    Tool monitor({"monitor"});
    ASSERT_TRUE(Tool::ServeUntil([&] { return monitor.Err().find("registered as application 1") != std::string::npos; }))
        << monitor.Err();
    Tool send({"send", kListenHex});
    EXPECT_EQ(send.Finish(), 0) << send.Err();
    EXPECT_THAT(send.Out(), HasSubstr("< LISTEN_CONF app 2 number 0x0102"));
    EXPECT_TRUE(Traced("app 2 released"));
    EXPECT_TRUE(program->View()->m_bLineOpen);

    monitor.Kill();
    EXPECT_TRUE(Tool::ServeUntil([&] { return Traced("app 1 released, line closed"); }));
    EXPECT_FALSE(program->View()->m_bLineOpen);
    EXPECT_EQ(gateway.ConnectionCount(), 0u);
    EXPECT_THAT(monitor.Out(), Not(HasSubstr("LISTEN")));
}

TEST_F(CapiToolSession, InfoNamesTheDriverAndWhatItOffers)
{
    ASSERT_TRUE(gatewayStarted);
    Tool info({"info"});
    EXPECT_EQ(info.Finish(), 0) << info.Err();
    EXPECT_EQ(info.Out(), "installed: yes (0x0000 no error)\n"
                          "manufacturer: \"vemtix stand-in driver\"\n"
                          "version: CAPI 1.1, driver 1.0\n"
                          "serial number: \"0000001\"\n"
                          "offers: register, release, put_message, get_message, installed, manufacturer, version, "
                          "serial_number\n");
}

TEST(CapiToolAlone, WithoutVemtixItSaysSoAndFails)
{
    const ChildRun run = RunChild(VEMTIX_CAPI_PATH, {"info"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err, HasSubstr("0x10F0 vemtix is not running"));
    EXPECT_EQ(RunChild(VEMTIX_CAPI_PATH, {"send", "0c00"}).exitCode, 2);
}

// The built program makes its socket at the start and removes it at the end; with
// a module that has none of the optional exports, the tool says what it lacks.
TEST(CapiToolWithTheProgram, AModuleWithoutTheOptionalExportsOffersOnlyRegisterReleaseAndPut)
{
    TempDir work;
    const std::string runtime = work.File("runtime");
    mkdir(runtime.c_str(), 0700);
    const std::vector<std::string> environment{"XDG_RUNTIME_DIR=" + runtime};
    int err[2];
    ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
    const pid_t program = SpawnChild(VEMTIX_PATH,
                                     {"--headless", "--windir", work.Path(), "--drive-root", work.Path(), "--driver",
                                      GOOD_DRIVER_MODULE},
                                     -1, err[1], environment);
    close(err[1]);
    ASSERT_GT(program, 0);
    const std::string socket = runtime + "/vemtix/capi";
    EXPECT_TRUE(WaitFor([&] { return access(socket.c_str(), F_OK) == 0; }, 10000));
    // The first run of the tool may come before the loop serves: it waits in the backlog.
    const ChildRun info = RunChild(VEMTIX_CAPI_PATH, {"info"}, environment);
    kill(program, SIGTERM);
    EXPECT_EQ(ReapChild(program, 10000), 0);
    close(err[0]);
    EXPECT_EQ(info.exitCode, 0) << info.err;
    EXPECT_EQ(info.out, "installed: no (0x1004 wrong command)\n"
                        "manufacturer: (not offered by the driver)\n"
                        "version: (not offered by the driver)\n"
                        "serial number: (not offered by the driver)\n"
                        "offers: register, release, put_message\n");
    EXPECT_NE(access(socket.c_str(), F_OK), 0);
}
