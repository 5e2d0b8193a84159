// vemtix-msn as users run it: the built program against the adapter simulator on a
// pseudo-terminal, with its settings in a fresh directory, and beside a running
// vemtix that holds the port.
#include "tests/support/AdapterLayouts.h"
#include "tests/support/CaseName.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScriptedAdapter.h"
#include "tests/support/TaSim.h"
#include "tests/support/TempDir.h"
#include "tests/support/Transcript.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <map>
#include <ostream>
#include <termios.h>
#include <unistd.h>

namespace {

// Upper bounds on a child's work, never timing goals.
constexpr int kPatienceMs = 10000;
constexpr int kEndingMs = 3000;

const std::string kKnownTable = "0=0301\n1=\n2=4711\n3=\n4=\n5=55\n6=\n7=7\n8=\n9=999999\n";

class MsnToolRun : public testing::Test {
protected:
    // ta-sim with its numbers in a state file (written first when `numbers` is
    // given) and a transcript, mapped to COM3, the port of a missing settings file.
    void StartSimulator(std::vector<std::string> args = {}, const std::string& numbers = {})
    {
        if (!numbers.empty())
            WriteFileText(dir.File("numbers"), numbers);
        args.insert(args.end(), {"--state", dir.File("numbers"), "--transcript", dir.File("transcript")});
        sim = std::make_unique<TaSim>(args);
        ASSERT_FALSE(sim->DevicePath().empty());
    }

    std::vector<std::string> ToolArgs(std::vector<std::string> command) const
    {
        std::vector<std::string> args{"--windir", dir.File("windows"), "--port", "COM3=" + sim->DevicePath()};
        args.insert(args.end(), command.begin(), command.end());
        return args;
    }

    ChildRun Tool(std::vector<std::string> command) const
    {
        return RunChild(VEMTIX_MSN_PATH, ToolArgs(std::move(command)), environment);
    }

    // What the adapter received, once it has taken everything.
    std::string Received()
    {
        sim->Stop();
        return TranscriptReceived(dir.File("transcript"));
    }

    // vemtix with a driver that holds the line of COM2 (the simulator's device), once
    // that line is open. The read end of its standard output is the caller's to
    // close: the driver may still write to it.
    void StartVemtixHoldingTheLine(pid_t& vemtix, int& output)
    {
        int out[2];
        ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
        const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
        vemtix = SpawnChild(VEMTIX_PATH,
                            {"--headless", "--windir", dir.File("windows"), "--drive-root", dir.File("root"),
                             "--driver", LINE_HOLD_DRIVER_MODULE, "--port", "COM2=" + sim->DevicePath()},
                            out[1], quiet, environment);
        close(out[1]);
        close(quiet);
        output = out[0];
        ASSERT_GT(vemtix, 0);
        EXPECT_EQ(ReadPipe(output, "line open", kPatienceMs), "line open 1\n");
    }

    bool ReadSettings(termios& settings) const { return ReadDeviceSettings(sim->DevicePath(), settings); }

    TempDir dir;
    const std::vector<std::string> environment{"XDG_RUNTIME_DIR=" + dir.Path()};
    std::unique_ptr<TaSim> sim;
};

const std::string kListRead = "AT\rATCM0\rAT&Z?\r";

std::string writes(const std::vector<std::string>& numbers)
{
    std::string commands;
    for (std::size_t n = 0; n < numbers.size(); ++n)
        commands += "AT&Z" + std::to_string(n) + "=" + numbers[n] + "\r";
    return commands;
}

} // namespace

TEST_F(MsnToolRun, ListsAKnownTableEmptyEntriesIncludedAndGivesThePortBack)
{
    StartSimulator({}, kKnownTable);
    const ChildRun run = Tool({"list"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "0\t0301\n1\t\n2\t4711\n3\t\n4\t\n5\t55\n6\t\n7\t7\n8\t\n9\t999999\n");
    EXPECT_EQ(run.err, "");

    const ChildRun json = Tool({"--json", "list"});
    EXPECT_EQ(json.exitCode, 0) << json.err;
    EXPECT_EQ(json.out, "{\"0\": \"0301\", \"1\": \"\", \"2\": \"4711\", \"3\": \"\", \"4\": \"\", \"5\": \"55\", "
                        "\"6\": \"\", \"7\": \"7\", \"8\": \"\", \"9\": \"999999\"}\n");
    // Read twice, written never.
    EXPECT_EQ(Received(), kListRead + kListRead);
}

TEST_F(MsnToolRun, SetsTwoNumbersAndWritesTheOtherEightBackAsTheyWere)
{
    StartSimulator({}, kKnownTable);
    const ChildRun set = Tool({"set", "1=12345678901234567890", "9="});
    EXPECT_EQ(set.exitCode, 0) << set.err;
    const std::string written = "0\t0301\n1\t12345678901234567890\n2\t4711\n3\t\n4\t\n5\t55\n6\t\n7\t7\n8\t\n9\t\n";
    EXPECT_EQ(set.out, written);
    const ChildRun list = Tool({"list"});
    EXPECT_EQ(list.exitCode, 0) << list.err;
    EXPECT_EQ(list.out, written);
    // Kept for vemtix's CAPI applications under the device that COM3 opens.
    EXPECT_EQ(ReadFileText(dir.File("windows/Vemtix.MSN")),
              "vemtix number record 1\n[" + sim->DevicePath() +
                  "]\n0=0301\n1=12345678901234567890\n2=4711\n3=\n4=\n5=55\n6=\n7=7\n8=\n9=\n");
    // Read, written, read back; then read by list.
    EXPECT_EQ(Received(), kListRead +
                              writes({"0301", "12345678901234567890", "4711", "", "", "55", "", "7", "", ""}) +
                              kListRead + kListRead);
}

namespace {

class AdapterLayoutRun : public MsnToolRun, public testing::WithParamInterface<AdapterLayout> {};

std::string listing(const std::array<std::string, 10>& numbers)
{
    std::string text;
    for (int n = 0; n < 10; ++n)
        text += std::to_string(n) + "\t" + numbers[static_cast<std::size_t>(n)] + "\n";
    return text;
}

std::string missingEntries(const AdapterLayout& row)
{
    std::string text = row.missing.size() == 1 ? "entry " : "entries ";
    for (std::size_t i = 0; i < row.missing.size(); ++i)
        text += (i == 0 ? "" : i + 1 == row.missing.size() ? " and " : ", ") + std::to_string(row.missing[i]);
    return text + " missing";
}

} // namespace

// Whatever the layout of its answers, list shows every number the adapter holds,
// and set changes the one given and no other; a table that lacks an entry is
// neither listed nor written, and a refused write is named.
TEST_P(AdapterLayoutRun, ListAndSetChangeOnlyTheNumberGiven)
{
    const AdapterLayout& row = GetParam();
    StartSimulator(row.args, LayoutState(kLayoutNumbers));
    const std::string where = "COM3 (" + sim->DevicePath() + ")";
    const std::string table = "vemtix-msn: the adapter's table on " + where +
                              " could not be read whole in answer to AT&Z?: " + missingEntries(row);
    const ChildRun list = Tool({"list"});
    EXPECT_EQ(list.exitCode, row.missing.empty() ? 0 : 1) << list.err;
    EXPECT_EQ(list.out, row.missing.empty() ? listing(kLayoutNumbers) : "");
    EXPECT_EQ(list.err, row.missing.empty() ? "" : table + "\n");

    const ChildRun set = Tool({"set", std::to_string(kChangedDigit) + "=" + kChangedNumber});
    std::array<std::string, 10> held = row.missing.empty() ? LayoutHeldAfterChange(row) : kLayoutNumbers;
    EXPECT_EQ(ReadFileText(dir.File("numbers")), LayoutState(held));
    if (!row.missing.empty()) {
        EXPECT_EQ(set.exitCode, 1);
        EXPECT_EQ(set.out, "");
        EXPECT_EQ(set.err, table + "; nothing was written\n");
        EXPECT_EQ(Received(), kListRead + kListRead);
        return;
    }
    EXPECT_EQ(set.out, listing(held));
    if (row.refused < 0) {
        EXPECT_EQ(set.exitCode, 0) << set.err;
        EXPECT_EQ(set.err, "");
        return;
    }
    const std::string refused = "AT&Z" + std::to_string(row.refused) + "=" +
                                (row.refused == kChangedDigit ? kChangedNumber : kLayoutNumbers[row.refused]);
    EXPECT_EQ(set.exitCode, 1);
    EXPECT_EQ(set.err, "vemtix-msn: the adapter on " + where + " answered ERROR to " + refused + "\n");
}

INSTANTIATE_TEST_SUITE_P(Adapters, AdapterLayoutRun, testing::ValuesIn(kAdapterLayouts), CaseName());

namespace {

const std::string kKnownList = "0\t0301\n1\t\n2\t4711\n3\t\n4\t\n5\t55\n6\t\n7\t7\n8\t\n9\t999999\n";

class ReplayedAdapter : public MsnToolRun, public testing::WithParamInterface<const char*> {};

} // namespace

// Sessions recorded on adapters that answer otherwise, played back by ta-sim.
TEST_P(ReplayedAdapter, ListsEveryNumberTheRecordedAdapterHeld)
{
    StartSimulator({"--replay", std::string(REPLAY_DIR) + "/" + GetParam() + ".transcript"});
    const ChildRun list = Tool({"list"});
    EXPECT_EQ(list.exitCode, 0) << list.err;
    EXPECT_EQ(list.out, kKnownList);
    EXPECT_EQ(list.err, "");
}

INSTANTIATE_TEST_SUITE_P(Transcripts, ReplayedAdapter, testing::Values("echo-off", "heading-line"), CaseName());

// What --verbose shows is a transcript that ta-sim plays back as the adapter.
TEST_F(MsnToolRun, AVerboseRunRecordsASessionThatReplays)
{
    StartSimulator({"--extra-line", "--echo-off"}, kKnownTable);
    const ChildRun recorded = Tool({"--verbose", "list"});
    EXPECT_EQ(recorded.exitCode, 0) << recorded.err;
    EXPECT_NE(recorded.err.find(" COM3 < AT&Z?\\r\n"), std::string::npos) << recorded.err;
    WriteFileText(dir.File("recorded"), recorded.err);

    StartSimulator({"--replay", dir.File("recorded")});
    const ChildRun replayed = Tool({"list"});
    EXPECT_EQ(replayed.exitCode, 0) << replayed.err;
    EXPECT_EQ(replayed.out, kKnownList);
}

TEST_F(MsnToolRun, ATableThatCannotBeReadWholeIsNeitherListedNorWritten)
{
    StartSimulator({}, kKnownTable);
    // The answer lacks entry 3: set would erase it.
    ScriptedAdapter adapter(std::map<std::string, std::string>{{"AT&Z?", "\r\nSubscriber numbers:\r\n0.(10) 1.(11)\r\n2.(12)\r\n4.(14) 5.(15)\r\n"
                                       "6.(16) 7.(17)\r\n8.(18) 9.(19)\r\n\r\nOK\r\n"}});
    const std::vector<std::string> port{"--windir", dir.File("windows"), "--port", "COM3=" + adapter.DevicePath()};
    std::vector<std::string> set = port;
    set.insert(set.end(), {"set", "0=42"});
    const ChildRun run = RunChild(VEMTIX_MSN_PATH, set, environment);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "vemtix-msn: the adapter's table on COM3 (" + adapter.DevicePath() +
                           ") could not be read whole in answer to AT&Z?: entry 3 missing; nothing was written\n");
    EXPECT_EQ(adapter.Received(), "AT\rATCM0\rAT&Z?\r");

    std::vector<std::string> list = port;
    list.push_back("list");
    const ChildRun listed = RunChild(VEMTIX_MSN_PATH, list, environment);
    EXPECT_EQ(listed.exitCode, 1);
    EXPECT_EQ(listed.out, "");
    EXPECT_EQ(listed.err, "vemtix-msn: the adapter's table on COM3 (" + adapter.DevicePath() +
                              ") could not be read whole in answer to AT&Z?: entry 3 missing\n");
}

// An adapter that answers OK to every write yet keeps its old table: the read-back
// shows what it holds and names the number that did not take.
TEST_F(MsnToolRun, ANumberThatDidNotTakeIsNamedAfterTheReadBack)
{
    const std::string table = "\r\nSubscriber numbers:\r\n0.(10) 1.(11)\r\n2.(12) 3.(13)\r\n4.(14) 5.(15)\r\n"
                              "6.(16) 7.(17)\r\n8.(18) 9.(19)\r\n\r\nOK\r\n";
    ScriptedAdapter adapter(std::map<std::string, std::string>{{"AT&Z?", table}});
    const ChildRun run = RunChild(VEMTIX_MSN_PATH,
                                  {"--windir", dir.File("windows"), "--port", "COM3=" + adapter.DevicePath(), "set",
                                   "0=42", "4=14"},
                                  environment);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "0\t10\n1\t11\n2\t12\n3\t13\n4\t14\n5\t15\n6\t16\n7\t17\n8\t18\n9\t19\n");
    EXPECT_EQ(run.err, "vemtix-msn: the adapter on COM3 (" + adapter.DevicePath() +
                           ") holds other numbers than were written, read back with AT&Z?: number 0\n");
    EXPECT_NE(adapter.Received().find("AT&Z0=42\r"), std::string::npos);
}

namespace {

// The usual answer to "AT&Z?" after its echo, numbers 10 to 19, with `row` in place
// of the row of entries 4 and 5.
std::string tableWithRow(const std::string& row)
{
    return "\r\nSubscriber numbers:\r\n0.(10) 1.(11)\r\n2.(12) 3.(13)\r\n" + row +
           "\r\n6.(16) 7.(17)\r\n8.(18) 9.(19)\r\n\r\nOK\r\n";
}

// A replay of an adapter that takes every write and then leaves an entry out of
// its table: `second` is the row of entries 4 and 5 when read back.
std::string readBackTranscript(const std::vector<std::string>& written, const std::string& second)
{
    const auto exchange = [](const std::string& command, const std::string& answer) {
        return "< " + command + "\\r\n> " + command + "\\r" + answer + "\n";
    };
    const auto escaped = [](std::string text) {
        std::string out;
        for (const char c : text)
            out += c == '\r' ? "\\r" : c == '\n' ? "\\n" : std::string(1, c);
        return out;
    };
    const std::string ok = escaped("\r\nOK\r\n");
    std::string text = exchange("AT", ok) + exchange("ATCM0", ok) +
                       exchange("AT&Z?", escaped(tableWithRow("4.() 5.(15)")));
    for (std::size_t n = 0; n < written.size(); ++n)
        text += exchange("AT&Z" + std::to_string(n) + "=" + written[n], ok);
    return text + exchange("AT", ok) + exchange("ATCM0", ok) + exchange("AT&Z?", escaped(tableWithRow(second)));
}

} // namespace

// An entry that the read-back lacks is no proof of its number, even where the
// number written there was empty.
TEST_F(MsnToolRun, AnEntryMissingFromTheReadBackFailsTheSetEvenWhereItsNumberWasEmpty)
{
    const std::vector<std::string> written{"10", "11", "12", "13", "", "15", "16", "17", "18", "19"};
    WriteFileText(dir.File("replay"), readBackTranscript(written, "5.(15)"));
    StartSimulator({"--replay", dir.File("replay")});
    const ChildRun run = Tool({"set", "5=15"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "vemtix-msn: the adapter on COM3 (" + sim->DevicePath() +
                           ") holds other numbers than were written, read back with AT&Z?: number 4\n");
    EXPECT_EQ(Received(), kListRead + writes(written) + kListRead);
}

// Silent from the first write on: the set stops there and names it, instead of
// ten writes and their waits and a read-back that only waits out its time.
TEST_F(MsnToolRun, AnAdapterSilentFromTheFirstWriteStopsTheSetThere)
{
    ScriptedAdapter adapter(std::map<std::string, std::string>{{"AT&Z?", tableWithRow("4.(14) 5.(15)")},
                                                               {"AT&Z0=42", ""}});
    const ChildRun run = RunChild(VEMTIX_MSN_PATH,
                                  {"--windir", dir.File("windows"), "--port", "COM3=" + adapter.DevicePath(), "set",
                                   "0=42"},
                                  environment);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "vemtix-msn: no answer from the adapter on COM3 (" + adapter.DevicePath() +
                           ") to AT&Z0=42 within 2 s; the writes stopped there\n");
    EXPECT_EQ(adapter.Received(), "AT\rATCM0\rAT&Z?\rAT&Z0=42\r");
    // Whether the adapter took 42 no one can tell; the others are as read.
    EXPECT_EQ(ReadFileText(dir.File("windows/Vemtix.MSN")),
              "vemtix number record 1\n[" + adapter.DevicePath() +
                  "]\n1=11\n2=12\n3=13\n4=14\n5=15\n6=16\n7=17\n8=18\n9=19\n");
}

// The adapter's part went as told; only vemtix's applications lack the numbers.
TEST_F(MsnToolRun, ARecordThatCannotBeWrittenIsWarnedOfAndTheListStands)
{
    StartSimulator({}, kKnownTable);
    ASSERT_EQ(mkdir(dir.File("windows").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(dir.File("windows/Vemtix.MSN").c_str(), 0700), 0);
    const ChildRun run = Tool({"list"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "0\t0301\n1\t\n2\t4711\n3\t\n4\t\n5\t55\n6\t\n7\t7\n8\t\n9\t999999\n");
    EXPECT_EQ(run.err, "vemtix-msn: warning: the numbers are not recorded: " + dir.File("windows/Vemtix.MSN") +
                           " is left alone, as it is not a regular file\n");
}

// What came in place of OK is told as what it was; a NUL or an 8-bit byte before an
// OK hides it from none of the commands.
TEST_F(MsnToolRun, AnAnswerIsToldAsWhatItWasAndLineNoiseHidesNoOk)
{
    using namespace std::string_literals;
    const std::vector<std::string> port{"--windir", dir.File("windows"), "--port"};
    const auto run = [&](ScriptedAdapter& adapter, const std::vector<std::string>& command) {
        std::vector<std::string> args = port;
        args.push_back("COM3=" + adapter.DevicePath());
        args.insert(args.end(), command.begin(), command.end());
        return RunChild(VEMTIX_MSN_PATH, args, environment);
    };
    ScriptedAdapter lowerCase(std::map<std::string, std::string>{{"AT", "\r\nok\r\n"}});
    const ChildRun told = run(lowerCase, {"list"});
    EXPECT_EQ(told.exitCode, 1);
    EXPECT_EQ(told.err, "vemtix-msn: the adapter on COM3 (" + lowerCase.DevicePath() + ") answered 'ok' to AT\n");

    ScriptedAdapter silent(std::map<std::string, std::string>{{"ATI1", ""}});
    const ChildRun unanswered = run(silent, {"--status-text", "identify"});
    EXPECT_EQ(unanswered.exitCode, 1);
    EXPECT_EQ(unanswered.out, "");
    EXPECT_EQ(unanswered.err,
              "vemtix-msn: no answer from the adapter on COM3 (" + silent.DevicePath() + ") to ATI1 within 2 s\n");

    const std::string noisyOk = "\r\n\0\xff\x01OK\r\n"s;
    ScriptedAdapter noisy(std::map<std::string, std::string>{
        {"AT", noisyOk}, {"ATCM0", noisyOk}, {"ATI1", "\r\nV1\r\n"s + noisyOk},
        {"AT&Z?", tableWithRow("4.(14) 5.(15)")}});
    const ChildRun listed = run(noisy, {"list"});
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_EQ(listed.out, "0\t10\n1\t11\n2\t12\n3\t13\n4\t14\n5\t15\n6\t16\n7\t17\n8\t18\n9\t19\n");
    const ChildRun identified = run(noisy, {"identify"});
    EXPECT_EQ(identified.exitCode, 0) << identified.err;
    EXPECT_EQ(identified.out, "V1\n");
}

// A number with a byte that a user may not type is shown made safe, said so, and
// set leaves it as the adapter holds it.
TEST_F(MsnToolRun, ANumberThatCannotBeSentBackIsShownAndLeftAlone)
{
    using namespace std::string_literals;
    ScriptedAdapter adapter(std::map<std::string, std::string>{{"AT&Z?", tableWithRow("4.(a\x01" "b) 5.(15)")}});
    const std::vector<std::string> port{"--windir", dir.File("windows"), "--port", "COM3=" + adapter.DevicePath()};
    std::vector<std::string> list = port;
    list.push_back("list");
    const ChildRun listed = RunChild(VEMTIX_MSN_PATH, list, environment);
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_NE(listed.out.find("\n4\ta?b\n"), std::string::npos) << listed.out;
    const std::string note = "vemtix-msn: number 4 holds bytes that are not sent back to the adapter (shown made "
                             "safe); set leaves it as the adapter holds it unless it is given\n";
    EXPECT_EQ(listed.err, note);

    std::vector<std::string> set = port;
    set.insert(set.end(), {"set", "5=15"});
    const ChildRun run = RunChild(VEMTIX_MSN_PATH, set, environment);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, note);
    const std::string received = adapter.Received();
    EXPECT_EQ(received.find("AT&Z4="), std::string::npos) << received;
    EXPECT_NE(received.find("AT&Z3=13\rAT&Z5=15\r"), std::string::npos) << received;
}

// Gone after the second write's answer: the set ends there, not after ten failed
// writes and a time-out, and prints no table.
TEST_F(MsnToolRun, AnAdapterThatHangsUpDuringSetEndsItAtOnce)
{
    StartSimulator({"--hangup-after", "5"}, kKnownTable);
    const ChildRun run = Tool({"--verbose", "set", "0=42"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.find("Write Msn Error!"), std::string::npos) << run.err;
    const std::string last =
        "vemtix-msn: the adapter on COM3 (" + sim->DevicePath() + ") went away (hang-up) during AT&Z2=4711\n";
    ASSERT_GE(run.err.size(), last.size());
    EXPECT_EQ(run.err.substr(run.err.size() - last.size()), last) << run.err;
}

TEST_F(MsnToolRun, ASignalDuringTheWritesEndsWith128PlusItAndPrintsNoTable)
{
    // 5 ms a byte: the ten answers take long enough for the signal to come amid them.
    StartSimulator({"--byte-delay", "5"}, kKnownTable);
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t pid = SpawnChild(VEMTIX_MSN_PATH, ToolArgs({"set", "0=42"}), out[1], quiet, environment);
    close(out[1]);
    close(quiet);
    ASSERT_GT(pid, 0);
    const std::string transcript = dir.File("transcript");
    ASSERT_TRUE(WaitFor([&] { return ReadFileText(transcript).find("AT&Z0=42") != std::string::npos; }, kPatienceMs));
    kill(pid, SIGTERM);
    EXPECT_EQ(ReapChild(pid, kPatienceMs), 128 + SIGTERM);
    EXPECT_EQ(ReadPipe(out[0], "", 1000), "");
    close(out[0]);
}

TEST_F(MsnToolRun, APortThatCannotBeOpenedOrNamedGivesItsOwnStatus)
{
    const std::string missing = dir.File("ttyUSB9");
    const ChildRun run = RunChild(VEMTIX_MSN_PATH, {"--windir", dir.File("windows"), "--device", missing, "list"},
                                  environment);
    EXPECT_EQ(run.exitCode, 3);
    const std::string last = "vemtix-msn: COM3 (" + missing + ") could not be opened: the device does not exist\n";
    ASSERT_GE(run.err.size(), last.size());
    EXPECT_EQ(run.err.substr(run.err.size() - last.size()), last) << run.err;

    const ChildRun outside = RunChild(VEMTIX_MSN_PATH, {"--port", "COM5=/dev/ttyUSB0", "list"}, environment);
    EXPECT_EQ(outside.exitCode, 2);
    EXPECT_EQ(outside.err, "vemtix-msn: --port names COM1 to COM4, not \"COM5\" (try --help)\n");
    const ChildRun unknown = RunChild(VEMTIX_MSN_PATH, {"--x", "list"}, environment);
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_EQ(unknown.err, "vemtix-msn: unknown option '--x' (try --help)\n");
}

TEST_F(MsnToolRun, ARefusedNumberWritesNothing)
{
    StartSimulator({}, kKnownTable);
    for (const char* number : {"0=123456789012345678901", "0=1\rATZ"}) {
        const ChildRun run = Tool({"set", "1=1", number});
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("vemtix-msn: number 0"), std::string::npos) << run.err;
    }
    EXPECT_EQ(Received().find("AT&Z0="), std::string::npos);
    EXPECT_EQ(ReadFileText(dir.File("numbers")), kKnownTable);
}

// Every command's own answer counts, not only the first one's.
TEST_F(MsnToolRun, ANumberTheAdapterRefusesFailsTheSet)
{
    StartSimulator({"--error", "AT&Z5=555"}, kKnownTable);
    const ChildRun set = Tool({"set", "5=555", "6=66"});
    EXPECT_EQ(set.exitCode, 1);
    // What the adapter holds now: number 6 taken, number 5 as it was.
    EXPECT_EQ(set.out, "0\t0301\n1\t\n2\t4711\n3\t\n4\t\n5\t55\n6\t66\n7\t7\n8\t\n9\t999999\n");
    EXPECT_EQ(set.err, "vemtix-msn: the adapter on COM3 (" + sim->DevicePath() + ") answered ERROR to AT&Z5=555\n");
}

TEST_F(MsnToolRun, OutputThatCannotBeWrittenFailsTheCommand)
{
    StartSimulator({}, kKnownTable);
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    int err[2];
    ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
    const pid_t pid = SpawnChild(VEMTIX_MSN_PATH, ToolArgs({"list"}), full, err[1], environment);
    close(err[1]);
    close(full);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(ReapChild(pid, kPatienceMs), 1);
    EXPECT_EQ(ReadPipe(err[0], "", 1000), "vemtix-msn: the output could not be written: No space left on device\n");
    close(err[0]);
}

TEST_F(MsnToolRun, ASilentAdapterFailsWithTheChainOfMessagesInOrder)
{
    StartSimulator({"--silent"});
    termios before{};
    ASSERT_TRUE(ReadSettings(before));
    const ChildRun run = Tool({"list"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    const std::string last = "vemtix-msn: no answer from the adapter on COM3 (" + sim->DevicePath() + ") to AT within 2 s\n";
    EXPECT_EQ(run.err, last);
    // The number dialog's boxes come first only when asked for.
    const ChildRun verbose = Tool({"--verbose", "list"});
    EXPECT_EQ(verbose.exitCode, 1);
    EXPECT_NE(verbose.err.find("vemtix-msn:  GetOkResponse GetTickCount Timeout !\n"
                               "vemtix-msn: CheckModemExist failed !\n"
                               "vemtix-msn: Msn Setup failure!\n"), std::string::npos) << verbose.err;
    ASSERT_GE(verbose.err.size(), last.size());
    EXPECT_EQ(verbose.err.substr(verbose.err.size() - last.size()), last);
    termios after{};
    ASSERT_TRUE(ReadSettings(after));
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(Received().substr(0, 3), "AT\r");
}

TEST_F(MsnToolRun, IdentifiesTheAdapterAndLeavesItInCommandMode)
{
    StartSimulator({"--ident", "V1"});
    const ChildRun run = Tool({"identify"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "V1\n");
    EXPECT_EQ(run.err, "");
    const ChildRun status = Tool({"--status-text", "identify"});
    EXPECT_EQ(status.out, "V1\\\\\\\\\n");
    const ChildRun json = Tool({"--json", "identify"});
    EXPECT_EQ(json.out, "{\"identification\": [\"V1\"]}\n");
    // Neither the initialisation string nor "ATCM2".
    EXPECT_EQ(Received(), "AT\rATI1\rAT\rATI1\rAT\rATI1\r");

    StartSimulator({"--echo-off", "--lf-only", "--ident", "V2"});
    const ChildRun echoOff = Tool({"identify"});
    EXPECT_EQ(echoOff.exitCode, 0) << echoOff.err;
    EXPECT_EQ(echoOff.out, "V2\n");

    // Without the echo the identification is printed whole.
    const ChildRun echoOffStatus = Tool({"--status-text", "identify"});
    EXPECT_EQ(echoOffStatus.exitCode, 0) << echoOffStatus.err;
    EXPECT_EQ(echoOffStatus.out, "V2\\\n");

    StartSimulator({"--error", "ATI1"});
    for (const char* form : {"--json", "--status-text"}) {
        const ChildRun refusedToo = Tool({form, "identify"});
        EXPECT_EQ(refusedToo.exitCode, 1) << form;
        EXPECT_EQ(refusedToo.out, "") << form;
        EXPECT_EQ(refusedToo.err, "vemtix-msn: the adapter on COM3 (" + sim->DevicePath() + ") answered ERROR to ATI1\n");
    }
    const ChildRun refused = Tool({"identify"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "vemtix-msn: the adapter on COM3 (" + sim->DevicePath() + ") answered ERROR to ATI1\n");
}

TEST_F(MsnToolRun, PortsTellsAMappedAMissingAndABusyDevice)
{
    StartSimulator();
    TaSim busy;
    ASSERT_FALSE(busy.DevicePath().empty());
    const int holder = open(busy.DevicePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    const std::string missing = dir.File("ttyUSB9");

    const ChildRun run = RunChild(VEMTIX_MSN_PATH,
                                  {"--windir", dir.File("windows"), "--port", "COM1=" + sim->DevicePath(), "--port",
                                   "COM2=" + missing, "--port", "COM4=" + busy.DevicePath(), "ports"},
                                  environment);
    close(holder);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::string held = "COM4: " + busy.DevicePath() + ", present, may be opened, held by another program (process " +
                             std::to_string(getpid()) + ", ";
    EXPECT_EQ(run.out.find("COM1: " + sim->DevicePath() + ", present, may be opened, free\n"), 0u) << run.out;
    EXPECT_NE(run.out.find("\nCOM2: " + missing + ", missing\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\nCOM3: /dev/ttyS2"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\n" + held), std::string::npos) << run.out;

    const ChildRun json = RunChild(VEMTIX_MSN_PATH,
                                   {"--windir", dir.File("windows"), "--port", "COM2=" + missing, "--json", "ports"},
                                   environment);
    EXPECT_EQ(json.exitCode, 0) << json.err;
    EXPECT_NE(json.out.find("{\"name\": \"COM2\", \"device\": \"" + missing +
                            "\", \"byId\": \"\", \"present\": false, \"mayOpen\": false, \"refusal\": \"\", "
                            "\"heldBy\": null, \"markedForOneProgram\": false}"),
              std::string::npos)
        << json.out;
    EXPECT_EQ(json.out.rfind("{\"ports\": [{\"name\": \"COM1\"", 0), 0u) << json.out;
}

TEST_F(MsnToolRun, APortHeldByAnotherProgramIsNotShared)
{
    StartSimulator({}, kKnownTable);
    const int holder = open(sim->DevicePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    const ChildRun run = Tool({"set", "0=1"});
    close(holder);
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(run.out, "");
    const std::string refused = "vemtix-msn: COM3 (" + sim->DevicePath() +
                                ") could not be opened: it is held by another program (process " +
                                std::to_string(getpid()) + ", ";
    // The last line says why.
    EXPECT_NE(run.err.rfind("\n" + refused), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\n', run.err.rfind(refused)), run.err.size() - 1) << run.err;
    EXPECT_NE(run.err.find("in use by another program"), std::string::npos) << run.err;
    EXPECT_EQ(Received(), "");
}

// A holder killed with SIGKILL closes nothing: its lock goes with it, but the mark of
// exclusive use stays on the pseudo-terminal, which the simulator keeps. The next
// start has the port all the same.
TEST_F(MsnToolRun, AToolKilledWhileItHoldsThePortLeavesItToTheNextStart)
{
    StartSimulator({}, kKnownTable);
    const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t killed = SpawnChild(VEMTIX_MSN_PATH, ToolArgs({"list"}), quiet, quiet, environment);
    close(quiet);
    ASSERT_GT(killed, 0);
    const std::string transcript = dir.File("transcript");
    ASSERT_TRUE(WaitFor([&] { return ReadFileText(transcript).find("AT\\r") != std::string::npos; }, kPatienceMs));
    kill(killed, SIGKILL);
    ReapChild(killed, kEndingMs);

    const ChildRun run = Tool({"list"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "0\t0301\n1\t\n2\t4711\n3\t\n4\t\n5\t55\n6\t\n7\t7\n8\t\n9\t999999\n");
}

// The same for vemtix, killed while its driver holds the line: the next program to
// start opens the port at once, and the adapter, which went back to command mode
// when its holder was gone, answers it.
TEST_F(MsnToolRun, AVemtixKilledWhileItsLineIsOpenLeavesThePortToTheNextStart)
{
    StartSimulator({}, kKnownTable);
    int output = -1;
    pid_t vemtix = 0;
    ASSERT_NO_FATAL_FAILURE(StartVemtixHoldingTheLine(vemtix, output));
    close(output);
    kill(vemtix, SIGKILL);
    ReapChild(vemtix, kEndingMs);

    const std::string beforeTool = TranscriptReceived(dir.File("transcript"));
    const ChildRun run = Tool({"list"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Received(), beforeTool + "AT\rATCM0\rAT&Z?\r");
}

// A live holder that marks the device for its use alone, as the serial layer does,
// keeps it: the simulator clears a mark only when its holder's lock is gone.
TEST_F(MsnToolRun, APortMarkedByALiveHolderStaysRefused)
{
    StartSimulator({}, kKnownTable);
    const int holder = open(sim->DevicePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    ASSERT_EQ(ioctl(holder, TIOCEXCL), 0);
    const ChildRun run = Tool({"list"});
    int exclusive = 0;
    EXPECT_EQ(ioctl(holder, TIOCGEXCL, &exclusive), 0);
    EXPECT_NE(exclusive, 0) << "the live holder's mark was cleared";
    close(holder);
    // The port could not be opened.
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_NE(run.err.find("in use by another program"), std::string::npos) << run.err;
    EXPECT_EQ(Received(), "");
}

TEST_F(MsnToolRun, APortHeldByTheRunningVemtixIsRefusedWithThatReason)
{
    StartSimulator({}, kKnownTable);
    int output = -1;
    pid_t vemtix = 0;
    ASSERT_NO_FATAL_FAILURE(StartVemtixHoldingTheLine(vemtix, output));

    const ChildRun run = RunChild(VEMTIX_MSN_PATH,
                                  {"--windir", dir.File("windows"), "--port", "COM2=" + sim->DevicePath(), "--com",
                                   "2", "list"},
                                  environment);
    kill(vemtix, SIGTERM);
    EXPECT_EQ(ReapChild(vemtix, kEndingMs), 0);
    close(output);
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "vemtix-msn: COM2 (" + sim->DevicePath() + ") is held by the running vemtix (process " +
                           std::to_string(vemtix) + "); it is not shared\n");
    EXPECT_EQ(Received().find("AT&Z?"), std::string::npos);
}

// vemtix's transcript of its line holds every byte each way, in the form that
// ta-sim replays.
TEST_F(MsnToolRun, VemtixRecordsItsLineInTheSameTranscript)
{
    StartSimulator({"--ident", "V1"});
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t vemtix = SpawnChild(VEMTIX_PATH,
                                    {"--headless", "--windir", dir.File("windows"), "--drive-root", dir.File("root"),
                                     "--driver", LINE_HOLD_DRIVER_MODULE, "--port", "COM2=" + sim->DevicePath(),
                                     "--serial-log", dir.File("serial")},
                                    out[1], quiet, environment);
    close(out[1]);
    close(quiet);
    ASSERT_GT(vemtix, 0);
    EXPECT_EQ(ReadPipe(out[0], "line open", kPatienceMs), "line open 1\n");
    kill(vemtix, SIGTERM);
    EXPECT_EQ(ReapChild(vemtix, kEndingMs), 0);
    close(out[0]);

    struct stat status {};
    ASSERT_EQ(stat(dir.File("serial").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    const std::string log = ReadFileText(dir.File("serial"));
    EXPECT_NE(log.find(" COM2 < AT\\r\n"), std::string::npos) << log;
    // What the bring-up reads: the probe's one byte, the identification.
    EXPECT_NE(log.find(" COM2 > A\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" COM2 > ATI1\\r\\r\\nV1\\r\\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" COM2 < ATCM2\\r\n"), std::string::npos) << log;
}

namespace {

class SignalledTool : public MsnToolRun, public testing::WithParamInterface<int> {};

} // namespace

// SIGHUP too: a closed terminal or a dropped ssh session.
TEST_P(SignalledTool, ASignalWhileWaitingGivesThePortBackAsItWas)
{
    const int signal = GetParam();
    StartSimulator({"--silent"});
    termios before{};
    ASSERT_TRUE(ReadSettings(before));
    int err[2];
    ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
    const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t pid = SpawnChild(VEMTIX_MSN_PATH, ToolArgs({"list"}), quiet, err[1], environment);
    close(err[1]);
    close(quiet);
    ASSERT_GT(pid, 0);
    const std::string transcript = dir.File("transcript");
    ASSERT_TRUE(WaitFor([&] { return ReadFileText(transcript).find("AT\\r") != std::string::npos; }, kPatienceMs));
    kill(pid, signal);
    EXPECT_EQ(ReapChild(pid, kEndingMs), 128 + signal);
    EXPECT_EQ(ReadPipe(err[0], "", 1000), "vemtix-msn: stopped by a signal; the port was given back\n");
    close(err[0]);

    const int fd = open(sim->DevicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0) << std::strerror(errno);
    termios after{};
    EXPECT_EQ(tcgetattr(fd, &after), 0);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    close(fd);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalledTool, testing::Values(SIGTERM, SIGHUP),
                         CaseName(SignalName));

// The program loads no Qt, yet takes the logging rules users know from vemtix. A
// port that is no terminal gives one text twice: once as debug output, once as a
// warning.
TEST(MsnToolLogging, TakesTheRulesOfTheCategoryVemtix)
{
    TempDir dir;
    WriteFileText(dir.File("plain"), "");
    const std::string failure =
        "vemtix-msn: OpenComm: COM2 (" + dir.File("plain") + "): not a serial device: Inappropriate ioctl for device\n";
    const struct {
        const char* rules;
        std::size_t shown;
    } cases[] = {
        {"", 1},
        {"vemtix.warning=false", 0},
        {"vemtix.debug=true", 2},
        {"*.debug=true;vemtix.warning=false", 1},
        {"vem*=true", 2},
        {"*tix = false", 0},
        // "vemtix.*" names the categories below vemtix, as in Qt.
        {"vemtix.*=false", 1},
        {"vemtix.debug=true\nvemtix.debug=false", 1},
        {"vemtix.debug=yes;vemtix.info=false;other.warning=false", 1},
    };
    for (const auto& row : cases) {
        const ChildRun run = RunChild(VEMTIX_MSN_PATH,
                                      {"--windir", dir.File("windows"), "--port", "COM2=" + dir.File("plain"), "--com",
                                       "2", "list"},
                                      {"XDG_RUNTIME_DIR=" + dir.Path(), std::string("QT_LOGGING_RULES=") + row.rules});
        EXPECT_EQ(run.exitCode, 3) << row.rules;
        std::size_t shown = 0;
        for (std::size_t at = run.err.find(failure); at != std::string::npos; at = run.err.find(failure, at + 1))
            ++shown;
        EXPECT_EQ(shown, row.shown) << row.rules << "\n" << run.err;
    }
}
