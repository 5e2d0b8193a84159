// A CAPI 2.0 program linked with Debian's libcapi20, run as users run it,
// against the program as make run sets it up: the stand-in driver, the adapter
// simulator on a pseudo-terminal and the gateway, in this test's process. The
// program finds the backend only because its mount namespace (unshare -m) has
// the build's module folder in libcapi20's place; that needs root, as CI has.
#include "capi/HostApi.h"
#include "driver/StandInDriver.h"
#include "gateway/Gateway.h"
#include "msn/NumberRecord.h"
#include "platform/Comm.h"
#include "res/ResourceIds.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/RunningProgram.h"
#include "tests/support/ServedChild.h"
#include "tests/support/TaSim.h"
#include "tests/support/TempDir.h"

#include <QCoreApplication>
#include <gmock/gmock.h>

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>

using testing::HasSubstr;

namespace {

bool ServeUntil(const std::function<bool()>& done)
{
    return ServeLoopUntil(done);
}

// The probe in a mount namespace of its own (unshare -m), served by the loop meanwhile.
std::vector<std::string> ProbeArgs(const std::string& command, const std::string& number, const std::string& text,
                                   const std::string& own)
{
    std::vector<std::string> args{"-m", "--", CAPI20_PROBE_PATH, "--module-folder", CAPI20_MODULE_FOLDER, command};
    if (!number.empty())
        args.insert(args.end(), {number, text});
    if (!own.empty())
        args.push_back(own);
    return args;
}

struct Probe : ServedChild {
    explicit Probe(std::vector<std::string> args)
        : ServedChild(UNSHARE_PATH, [&] {
              args.insert(args.begin(), {"-m", "--", CAPI20_PROBE_PATH, "--module-folder", CAPI20_MODULE_FOLDER});
              return args;
          }())
    {
    }
    explicit Probe(const std::string& command, const std::string& number = "", const std::string& text = "",
                   const std::string& own = "")
        : ServedChild(UNSHARE_PATH, ProbeArgs(command, number, text, own))
    {
    }
};

// ta-sim with the MSN 200 stored (EAZ 0), a control FIFO for incoming calls and
// its network's log.
std::vector<std::string> SimArgs(const TempDir& work)
{
    std::ofstream(work.File("numbers")) << "0=200\n";
    return {"--ident",   "TA CAPI", "--state", work.File("numbers"), "--control", work.File("control"),
            "--network-log", work.File("network")};
}

class Capi20Program : public testing::Test {
protected:
    Capi20Program() : savedPort(CommPortDevice(1))
    {
        // libcapi20's own settings: this backend, and none of its debug lines.
        std::ofstream(std::string(std::getenv("HOME")) + "/.capi20rc") << "REMOTE vemtix - 0\nTRACELEVEL 0\n";
        SetCommPortDevice(1, sim.DevicePath());
        options.deliverSettings = false;
        options.installed = &driver;
        program = std::make_unique<RunningProgram>(options);
        QCoreApplication::sendPostedEvents();
        program->Frame()->SendMessage(WM_COMMAND, ID_USER_TRACE, 0);
        gatewayStarted = gateway.Start();
    }
    ~Capi20Program() override
    {
        program.reset();
        SetCommPortDevice(1, savedPort);
    }

    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "a private mount namespace for libcapi20's module folder needs root";
        if (std::string(UNSHARE_PATH).empty())
            GTEST_SKIP() << "unshare (util-linux) is not installed";
        ASSERT_TRUE(program->Started());
        ASSERT_TRUE(gatewayStarted);
    }

    bool Traced(const std::string& line) const
    {
        const CListBox& list = program->View()->m_listTrace;
        for (int i = 0; i < list.GetCount(); ++i)
            if (list.GetText(i) == line)
                return true;
        return false;
    }

    // A call to the MSN from ta-sim's network, with its data.
    void Ring(const std::string& line)
    {
        const int fd = open(work.File("control").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const std::string text = line + "\n";
        EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        close(fd);
    }

    TempDir work;
    TaSim sim{SimArgs(work)};
    std::string savedPort;
    StandInDriver driver{HostApiTable()};
    RunningProgram::Options options;
    std::unique_ptr<RunningProgram> program;
    Gateway gateway;
    bool gatewayStarted = false;
};

} // namespace

TEST_F(Capi20Program, TheQueriesOfCapiinfoAnswerWithTheDriversTextsAndOneController)
{
    Probe probe("queries");
    EXPECT_EQ(probe.Finish(), 0);
    EXPECT_EQ(probe.Out(), "installed 0x0000\n"
                           "manufacturer vemtix stand-in driver\n"
                           "version 2.0 driver 1.0\n"
                           "serial 0000001\n"
                           "controllers 0x0000 1\n"
                           "profile 0x0000 channels 2 options 0x1 b1 0x3 b2 0x3 b3 0x7\n"
                           "controller 2 0x2002\n");
}

TEST_F(Capi20Program, WhatDoesNotTranslateIsRefusedWithTheInfoThatSaysSo)
{
    Probe probe("refuse");
    EXPECT_EQ(probe.Finish(), 0) << probe.Out();
    EXPECT_THAT(probe.Out(), HasSubstr("register 0x0000\n"
                                       "alert 0x1102\n"
                                       "info 0x1102\n"
                                       "facility 0x0000\n"));
    // libcapi20's own decoding of the confirmation that the backend made.
    EXPECT_THAT(probe.Out(), testing::ContainsRegex("got FACILITY_CONF +ID=001 #0x0004"));
    EXPECT_THAT(probe.Out(), testing::ContainsRegex("Info += 0x300b"));
    EXPECT_THAT(probe.Out(), testing::ContainsRegex("FacilitySelector += 0x3"));
    EXPECT_THAT(probe.Out(), HasSubstr("release 0x0000\n"));
    EXPECT_TRUE(ServeUntil([&] { return Traced("app 1 released, line closed"); }));
}

TEST_F(Capi20Program, ASelectLoopOnTheDescriptorWakesForEveryWaitingMessage)
{
    Probe probe("select");
    EXPECT_EQ(probe.Finish(), 0) << probe.Out();
    EXPECT_THAT(probe.Out(), testing::Not(HasSubstr("stalled")));
    EXPECT_THAT(probe.Out(), testing::ContainsRegex("round FACILITY_CONF[^\n]*#0x000c"));
    EXPECT_THAT(probe.Out(), testing::ContainsRegex("listen LISTEN_CONF[^\n]*#0x000d"));
}

TEST_F(Capi20Program, AReleaseEndsTheApplicationWhileTheProgramStillRuns)
{
    Probe probe("release-and-hold");
    ASSERT_TRUE(ServeUntil([&] { return probe.Out().find("release 0x0000") != std::string::npos || probe.Ended(); }))
        << probe.Out();
    EXPECT_TRUE(ServeUntil([&] { return Traced("app 1 released, line closed"); }));
    EXPECT_FALSE(probe.Ended());
}

TEST_F(Capi20Program, AProgramKilledWithSignal9HasItsApplicationReleased)
{
    Probe probe("hold");
    ASSERT_TRUE(ServeUntil([&] { return probe.Out().find("holding 1") != std::string::npos; })) << probe.Out();
    EXPECT_TRUE(Traced("app 1 registered, line open on COM1"));
    probe.Kill();
    EXPECT_TRUE(ServeUntil([&] { return Traced("app 1 released, line closed"); }));
}

TEST_F(Capi20Program, ListensTakesAnIncomingCallEchoesItsDataAndIsClearedWhenTheCallerHangsUp)
{
    Probe probe("answer");
    ASSERT_TRUE(ServeUntil([&] { return probe.Out().find("listening") != std::string::npos || probe.Ended(); }))
        << probe.Out();
    EXPECT_THAT(probe.Out(), testing::ContainsRegex("got LISTEN_CONF .*\n.*Info += 0x0"));
    Ring("call 555 200 hello");
    EXPECT_EQ(probe.Finish(), 0) << probe.Out();
    // The caller hangs up once its data came back.
    // No number of the adapter is known to vemtix: the called number is the EAZ.
    EXPECT_THAT(probe.Out(), testing::ContainsRegex("listening\n"
                                                    "CONNECT_IND from 555 to 0 cip 2\n"
                                                    "CONNECT_ACTIVE_IND\n"
                                                    "CONNECT_B3_IND\n"
                                                    "CONNECT_B3_ACTIVE_IND\n"
                                                    "DATA_B3_IND 5 hello\n"
                                                    "DATA_B3_CONF 0x0000\n"
                                                    "DISCONNECT_B3_IND 0x0000\n"
                                                    "DISCONNECT_IND 0x3490\n"
                                                    "release 0x0000\n"));
}

TEST_F(Capi20Program, CallsTheEchoNumberGetsItsDataBackAndClears)
{
    Probe probe("call", "100", "hello");
    EXPECT_EQ(probe.Finish(), 0) << probe.Out();
    EXPECT_THAT(probe.Out(), testing::MatchesRegex("register 0x0000\n"
                                                   "put 0x0000\n"
                                                   "CONNECT_CONF 0x0000\n"
                                                   "CONNECT_ACTIVE_IND\n"
                                                   "CONNECT_B3_CONF 0x0000\n"
                                                   "CONNECT_B3_ACTIVE_IND\n"
                                                   "DATA_B3_CONF 0x0000\n"
                                                   "DATA_B3_IND 5 hello\n"
                                                   "DISCONNECT_CONF 0x0000\n"
                                                   "DISCONNECT_B3_IND 0x0000\n"
                                                   "DISCONNECT_IND 0x0000\n"
                                                   "release 0x0000\n"));
}

// The adapter's numbers as vemtix-msn stored them (MSN 5553 at 3, with the line
// down), taken by the backend while the line is up: the own number 5553 goes out
// on EAZ 3, and a call to 5553 reaches the program with 5553 as its called number.
TEST_F(Capi20Program, TheOwnAndTheCalledNumberAreTheAdaptersMsnsAsVemtixMsnStoredThem)
{
    const ChildRun set = RunChild(VEMTIX_MSN_PATH, {"--windir", program->dir.File("windows"), "--port",
                                                    "COM1=" + sim.DevicePath(), "--com", "1", "set", "3=5553"});
    ASSERT_EQ(set.exitCode, 0) << set.err;
    ASSERT_EQ(set.err, "");
    const auto networkSaw = [&](const std::string& line) {
        return ServeUntil([&] { return ReadFileText(work.File("network")).find("ta-sim: " + line + "\n") != std::string::npos; });
    };

    Probe caller("call", "100", "hello", "5553");
    EXPECT_EQ(caller.Finish(), 0) << caller.Out();
    EXPECT_TRUE(networkSaw("call to 100 from EAZ 3 (MSN 5553)")) << ReadFileText(work.File("network"));
    // An own number that no MSN has goes out on its last digit.
    Probe other("call", "100", "hello", "4447");
    EXPECT_EQ(other.Finish(), 0) << other.Out();
    EXPECT_TRUE(networkSaw("call to 100 from EAZ 7 (no MSN stored)")) << ReadFileText(work.File("network"));

    Probe answer("answer");
    ASSERT_TRUE(ServeUntil([&] { return answer.Out().find("listening") != std::string::npos || answer.Ended(); }))
        << answer.Out();
    Ring("call 555 5553 hello");
    EXPECT_EQ(answer.Finish(), 0) << answer.Out();
    EXPECT_THAT(answer.Out(), HasSubstr("CONNECT_IND from 555 to 5553 cip 2\n"));
}

// A change of the numbers while a program listens counts from the next call on:
// the backend asks for them when the call comes.
TEST_F(Capi20Program, NumbersRecordedWhileAProgramListensNameTheNextIncomingCall)
{
    Probe answer("answer");
    ASSERT_TRUE(ServeUntil([&] { return answer.Out().find("listening") != std::string::npos || answer.Ended(); }))
        << answer.Out();
    KnownNumbers numbers;
    numbers.numbers[0] = "200";
    numbers.known[0] = true;
    std::string why;
    ASSERT_TRUE(RecordNumbers(sim.DevicePath(), numbers, why)) << why;
    Ring("call 555 200 hello");
    EXPECT_EQ(answer.Finish(), 0) << answer.Out();
    EXPECT_THAT(answer.Out(), HasSubstr("CONNECT_IND from 555 to 200 cip 2\n"));
}

// The same for a call out: the own number is looked up when the call is made.
TEST_F(Capi20Program, NumbersRecordedAfterAProgramRegisteredChooseTheEazOfItsNextCall)
{
    Probe caller(std::vector<std::string>{"call-when", work.File("go"), "100", "hello", "200"});
    ASSERT_TRUE(ServeUntil([&] { return caller.Out().find("waiting") != std::string::npos || caller.Ended(); }))
        << caller.Out();
    KnownNumbers numbers;
    numbers.numbers[4] = "200";
    numbers.known[4] = true;
    std::string why;
    ASSERT_TRUE(RecordNumbers(sim.DevicePath(), numbers, why)) << why;
    WriteFileText(work.File("go"), "");
    EXPECT_EQ(caller.Finish(), 0) << caller.Out();
    EXPECT_TRUE(ServeUntil([&] {
        return ReadFileText(work.File("network")).find("ta-sim: call to 100 from EAZ 4 (no MSN stored)\n") !=
               std::string::npos;
    })) << ReadFileText(work.File("network"));
}
