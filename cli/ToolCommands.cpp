#include "cli/ToolCommands.h"

#include "cli/NumberOutput.h"
#include "cli/PortHolder.h"
#include "cli/PortList.h"
#include "cli/StopSignals.h"
#include "msn/MsnPort.h"
#include "msn/NumberRecord.h"
#include "msn/NumberWriter.h"
#include "msn/ResponseReader.h"
#include "platform/Clock.h"
#include "platform/Comm.h"
#include "platform/CommPort.h"
#include "platform/MessageBox.h"
#include "platform/TerminalText.h"
#include "serial/BusyWait.h"
#include "serial/Identification.h"
#include "serial/LineSettings.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr UINT kQueueSize = 16384;
constexpr DWORD kSettleMs = 100;
constexpr DWORD kAnswerWaitMs = 2000;
const char* const kTimeoutBox = " GetOkResponse GetTickCount Timeout !";
const char* const kErrorBox = " GetOkResponse ERROR!";

const ModemReport kReport{0, "vemtix-msn"};

// The boxes of the number dialog's work, in order: they tell the step that failed.
std::vector<std::string> g_boxes;

bool saw(const char* text)
{
    return std::find(g_boxes.begin(), g_boxes.end(), text) != g_boxes.end();
}

// How a command ended: its status, and for a failure the line that says why.
struct Outcome {
    int status = kExitSuccess;
    std::string message;
};

Outcome failure(int status, const std::string& message)
{
    return {status, message};
}

// The port in use: the choice of the settings file and the options, its COM name
// and the device that the name opens.
struct ToolPort {
    MsnPortChoice choice;
    std::string name;
    std::string device;

    // "COM3 (/dev/ttyUSB0)"
    std::string Where() const { return name + " (" + TerminalText(device.empty() ? "no device" : device) + ")"; }
};

ToolPort toolPort(const ToolOptions& options)
{
    ToolPort port;
    port.choice = ReadMsnPortChoice();
    if (options.com != 0)
        port.choice.portIndex = options.com - 1;
    if (options.speedIndex >= 0)
        port.choice.speedIndex = static_cast<WORD>(options.speedIndex);
    port.name = MsnPortName(port.choice.portIndex);
    const int number = CommPortNumber(port.name);
    if (!options.device.empty() && number != 0) {
        std::error_code error;
        const std::filesystem::path absolute = std::filesystem::absolute(options.device, error);
        SetCommPortDevice(number, error ? options.device : absolute.string());
    }
    port.device = number != 0 ? CommPortDevice(number) : std::string();
    return port;
}

Outcome hangUp(const ToolPort& port, const std::string& step)
{
    return failure(kExitFailure, "the adapter on " + port.Where() + " went away (hang-up) during " + step);
}

// What a script takes from the tool: when it cannot be written (a full disk, a
// closed standard output), the command fails and says so.
Outcome print(const std::string& text)
{
    if (std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0)
        return {};
    return failure(kExitFailure, std::string("the output could not be written: ") + std::strerror(errno));
}

// Why a device cannot be opened, found without opening it.
std::string openFailureCause(const std::string& device)
{
    if (device.empty())
        return "no device is set for it";
    struct stat status {};
    if (stat(device.c_str(), &status) != 0)
        return errno == ENOENT ? "the device does not exist" : std::strerror(errno);
    if (faccessat(AT_FDCWD, device.c_str(), R_OK | W_OK, AT_EACCESS) != 0) {
        const int error = errno;
        return std::strerror(error) + AccessHint(status.st_gid, status.st_mode, status.st_uid);
    }
    const PortHolder holder = FindPortHolder(device, ReadLockTable());
    if (holder.held)
        return "it is held by " + HolderText(holder);
    return "it is busy or no serial device";
}

// Whether the running vemtix (or, while it runs, another process) holds the
// port's device: it is not opened then, and never shared. While no vemtix runs the
// lock table is not read, for the wait it costs: OpenComm itself refuses a device
// that another program holds.
bool portIsFree(const ToolPort& port, Outcome& outcome)
{
    if (port.device.empty() || !VemtixRunning())
        return true;
    const PortHolder holder = FindPortHolder(port.device, ReadLockTable());
    if (!holder.held)
        return true;
    outcome = failure(kExitNoPort, port.Where() + " is held by " + HolderText(holder) + "; it is not shared");
    return false;
}

Outcome openFailure(const ToolPort& port)
{
    return failure(kExitNoPort, port.Where() + " could not be opened: " + openFailureCause(port.device));
}

// Whether a line is the echo of `command`, or what is left of it once the probe's
// first byte went unread.
bool isEcho(const std::string& line, const std::string& command)
{
    return !line.empty() && (command.size() >= line.size()
                                 ? command.compare(command.size() - line.size(), line.size(), line) == 0
                                 : line.compare(line.size() - command.size(), command.size(), command) == 0);
}

// What came in place of an answer to `command`, the last line that was neither its
// echo nor blank; empty when nothing did.
std::string heardInstead(const std::vector<std::string>& heard, const std::string& command)
{
    for (auto line = heard.rbegin(); line != heard.rend(); ++line) {
        if (line->find_first_not_of(" \t") != std::string::npos && !isEcho(*line, command))
            return *line;
    }
    return {};
}

// The answer to `command` that did not come as OK, as its boxes and the lines
// heard tell it.
std::string answerFailure(const ToolPort& port, const std::string& command, const std::vector<std::string>& heard)
{
    if (saw(kErrorBox))
        return "the adapter on " + port.Where() + " answered ERROR to " + command;
    if (!saw(kTimeoutBox))
        return command + " could not be written to " + port.Where();
    const std::string instead = heardInstead(heard, command);
    if (!instead.empty())
        return "the adapter on " + port.Where() + " answered '" + TerminalText(instead) + "' to " + command;
    return "no answer from the adapter on " + port.Where() + " to " + command + " within 2 s";
}

// The command of the set-up that was under way when it failed, from its boxes.
std::string setUpStep()
{
    if (saw("CheckModemExist failed !"))
        return "AT";
    if (saw("InitModem failed !"))
        return "ATCM0";
    if (saw("Open Comm Port Failed!"))
        return "the opening of the port";
    if (saw("Get COMM state failed !") || saw("Set COMM state failed !"))
        return "the setting of the line";
    return "AT&Z?";
}

// The step of the number dialog's set-up that failed, from its boxes.
Outcome setUpFailure(const ToolPort& port, const MsnAnswer& answer)
{
    if (StopSignals::HungUp())
        return hangUp(port, setUpStep());
    if (saw("Open Comm Port Failed!"))
        return openFailure(port);
    if (saw("Get COMM state failed !"))
        return failure(kExitFailure, "the line settings of " + port.Where() + " could not be read");
    if (saw("Set COMM state failed !"))
        return failure(kExitFailure, "the line settings of " + port.Where() + " could not be applied");
    if (saw("CheckModemExist failed !"))
        return failure(kExitFailure, answerFailure(port, "AT", answer.heard));
    if (saw("InitModem failed !"))
        return failure(kExitFailure, answerFailure(port, "ATCM0", answer.heard));
    if (saw("write AT&Z? failed !"))
        return failure(kExitFailure, "AT&Z? could not be written to " + port.Where());
    if (answer.refused)
        return failure(kExitFailure, "the adapter on " + port.Where() + " answered ERROR to AT&Z?");
    if (answer.cut)
        return failure(kExitFailure, "a line of the adapter's table on " + port.Where() + " was longer than " +
                                         std::to_string(kWholeLineSize) + " bytes; no number was taken from it");
    return failure(kExitFailure, "no table from the adapter on " + port.Where() + " in answer to AT&Z? within 2 s");
}

void discardQueues(std::int16_t id)
{
    FlushComm(id, 0);
    FlushComm(id, 1);
}

// The number dialog's construction; the port stays open on success.
bool setUp(const ToolPort& port, MsnNumbers& numbers, MsnAnswer& answer, Outcome& outcome)
{
    g_boxes.clear();
    if (!portIsFree(port, outcome))
        return false;
    numbers = {};
    const int result = MsnSetup(kReport, numbers, port.choice, &answer);
    if (!result)
        kReport.Show("Msn Setup failure!");
    if (!result || StopSignals::Received() || StopSignals::HungUp()) {
        outcome = setUpFailure(port, answer);
        ReleaseToolPort();
        return false;
    }
    return true;
}

// "the adapter's table on COM3 (/dev/ttyUSB0) could not be read whole: entries 3
// and 7 missing"
std::string unreadTable(const ToolPort& port, const MsnRead& read)
{
    const std::vector<int> missing = NumbersWhere([&](int n) { return !read[n]; });
    return "the adapter's table on " + port.Where() + " could not be read whole in answer to AT&Z?: " +
           (missing.size() == 1 ? "entry " : "entries ") + NumberList(missing) + " missing";
}

// A number that cannot go back to the adapter as it was read (a control byte, a
// byte above 0x7F, a parenthesis) is shown, with its bytes made safe, and said so.
void noteUnsendable(const MsnNumbers& numbers, const std::vector<int>& given)
{
    const std::vector<int> unsendable = NumbersWhere([&](int n) {
        return !IsSendableNumber(numbers[n]) && std::find(given.begin(), given.end(), n) == given.end();
    });
    if (unsendable.empty())
        return;
    const bool one = unsendable.size() == 1;
    std::fprintf(stderr,
                 "vemtix-msn: %s %s %s bytes that are not sent back to the adapter (shown made safe); set leaves %s "
                 "as the adapter holds %s unless %s given\n",
                 one ? "number" : "numbers", NumberList(unsendable).c_str(), one ? "holds" : "hold",
                 one ? "it" : "them", one ? "it" : "them", one ? "it is" : "they are");
}

// What became of the writes of the ten numbers.
struct Writes {
    MsnWrites results{};              // what became of each number
    std::vector<std::string> refused; // the commands answered ERROR
    std::vector<std::string> failed;  // the commands that could not be written
    std::string unanswered;           // the command that got no answer; the writes stopped there
    std::string last;                 // the command under way last
};

// Writes each number of `which` and waits for its own answer, so that a refusal is
// told for the number it concerns; releases the port at the end. The writes go on
// after a refusal, as the dialog's do, but not after a write that got no answer,
// nor after a hang-up.
Writes writeNumbers(const MsnNumbers& numbers, const MsnWriteSet& which, bool echoes)
{
    Writes writes;
    const std::int16_t id = g_nMsnCommId;
    discardQueues(id);
    CommByteSource source(id);
    NumberWriter writer(id, source, echoes);
    for (int n = 0; n < kMsnCount && !StopSignals::HungUp(); ++n) {
        if (!which[n])
            continue;
        const std::string command = MsnWriteCommand(n, numbers[n]);
        writes.last = TerminalText(command.substr(0, command.size() - 1));
        if (!writer.Write(n, numbers[n])) {
            kReport.Show("Write Msn Error!");
            writes.failed.push_back(writes.last);
            continue;
        }
        if (writer.WaitFor(n)) {
            if (writer.Results()[n] == MsnWrite::Refused) {
                kReport.Show(kErrorBox);
                kReport.Show("Write Msn Response Error!");
                writes.refused.push_back(writes.last);
            }
            continue;
        }
        if (StopSignals::HungUp())
            break;
        kReport.Show(kTimeoutBox);
        kReport.Show("Write Msn Response Error!");
        writes.unanswered = writes.last;
        break;
    }
    writes.results = writer.Results();
    ReleaseMsnPort();
    return writes;
}

std::string commandList(const std::vector<std::string>& commands)
{
    std::string text;
    for (std::size_t i = 0; i < commands.size(); ++i)
        text += (i == 0 ? "" : i + 1 == commands.size() ? " and " : ", ") + commands[i];
    return text;
}

// What the adapter holds, for vemtix's CAPI applications: they cannot ask it while
// the line holds the port. A record that cannot be written is only warned of, as
// the adapter's part went as told.
void recordNumbers(const ToolPort& port, const KnownNumbers& numbers)
{
    std::string why;
    RecordNumbers(port.device, numbers, why);
    if (!why.empty())
        std::fprintf(stderr, "vemtix-msn: warning: %s\n", why.c_str());
}

Outcome runList(const ToolOptions& options)
{
    const ToolPort port = toolPort(options);
    MsnNumbers numbers;
    MsnAnswer answer;
    Outcome outcome;
    if (!setUp(port, numbers, answer, outcome))
        return outcome;
    ReleaseToolPort();
    recordNumbers(port, {numbers, answer.read});
    // A number that is not there must not read as an empty one.
    if (!AllRead(answer.read))
        return failure(kExitFailure, unreadTable(port, answer.read));
    noteUnsendable(numbers, {});
    return print(FormatNumbers(numbers, options.json));
}

Outcome runSet(const ToolOptions& options)
{
    const ToolPort port = toolPort(options);
    MsnNumbers numbers;
    MsnAnswer answer;
    Outcome outcome;
    if (!setUp(port, numbers, answer, outcome))
        return outcome;
    const KnownNumbers read{numbers, answer.read};
    recordNumbers(port, read);
    // The others are written back as they were read: one that was not read would
    // be erased.
    if (!AllRead(answer.read)) {
        ReleaseToolPort();
        return failure(kExitFailure, unreadTable(port, answer.read) + "; nothing was written");
    }
    std::vector<int> given;
    MsnWriteSet which{};
    for (int n = 0; n < kMsnCount; ++n)
        which[n] = IsSendableNumber(numbers[n]);
    for (const NumberChange& change : options.changes) {
        numbers[static_cast<std::size_t>(change.digit)] = change.number;
        which[static_cast<std::size_t>(change.digit)] = true;
        given.push_back(change.digit);
    }

    Writes writes;
    {
        const StopSignals::Deferred untilWritten;
        writes = writeNumbers(numbers, which, answer.echoed);
        recordNumbers(port, AfterWrites(read, numbers, writes.results));
    }
    if (StopSignals::HungUp())
        return hangUp(port, writes.last);
    // Ended by a signal: the caller tells it; no table as if all went well.
    if (StopSignals::Received())
        return failure(kExitFailure, "");
    // Silent from there on: a read-back would only wait out its time as well.
    if (!writes.unanswered.empty())
        return failure(kExitFailure, "no answer from the adapter on " + port.Where() + " to " + writes.unanswered +
                                         " within 2 s; the writes stopped there");

    MsnNumbers held;
    MsnAnswer heldAnswer;
    if (!setUp(port, held, heldAnswer, outcome))
        return failure(outcome.status, outcome.message + "; the numbers written could not be read back");
    ReleaseToolPort();
    recordNumbers(port, {held, heldAnswer.read});
    noteUnsendable(held, given);
    const Outcome printed = print(FormatNumbers(held, options.json));
    if (!writes.refused.empty())
        return failure(kExitFailure,
                       "the adapter on " + port.Where() + " answered ERROR to " + commandList(writes.refused));
    if (!writes.failed.empty())
        return failure(kExitFailure, commandList(writes.failed) + " could not be written to " + port.Where());
    // An entry missing from the read-back is no proof of its number, empty or not.
    const std::vector<int> differ =
        NumbersWhere([&](int n) { return !heldAnswer.read[n] || held[n] != numbers[n]; });
    if (!differ.empty())
        return failure(kExitFailure, "the adapter on " + port.Where() +
                                         " holds other numbers than were written, read back with AT&Z?: " +
                                         (differ.size() == 1 ? "number " : "numbers ") + NumberList(differ));
    return printed;
}

// The answer to "ATI1" up to its result line: its bytes as they came, and its
// lines other than the echo, the result and blank ones. A result line is told as
// list and set tell it (ResultOf).
struct IdentificationAnswer {
    std::string bytes;
    std::vector<std::string> lines;
    LineResult result = LineResult::None;
};

IdentificationAnswer readIdentificationAnswer(std::int16_t id)
{
    IdentificationAnswer answer;
    CommByteSource source(id);
    const DWORD start = GetTickCount();
    std::string line;
    const auto take = [&] {
        const LineResult result = ResultOf(line);
        if (result != LineResult::None)
            answer.result = result;
        else if (line.find_first_not_of(" \t") != std::string::npos && !isEcho(line, "ATI1"))
            answer.lines.push_back(line);
        line.clear();
    };
    BYTE byte = 0;
    while (answer.result == LineResult::None) {
        if (source.ReadByte(byte)) {
            answer.bytes += static_cast<char>(byte);
            if (byte != '\r' && byte != '\n')
                line += static_cast<char>(byte);
            else if (!line.empty())
                take();
            continue;
        }
        if (static_cast<DWORD>(GetTickCount() - start) >= kAnswerWaitMs) {
            // A result without its line end counts all the same.
            if (!line.empty())
                take();
            break;
        }
        source.WaitForByte(start, kAnswerWaitMs);
    }
    // The result line's end, as the status bar's text counts it.
    while (answer.result != LineResult::None && source.ReadByte(byte))
        answer.bytes += static_cast<char>(byte);
    return answer;
}

// The status bar's form of the identification. The bring-up's text leaves out the
// echo's five bytes; an adapter with echo off sends none, so they are put back in
// front rather than cutting the identification.
std::string statusText(const std::string& bytes)
{
    const std::string echoed = bytes.rfind("ATI1", 0) == 0 ? bytes : "ATI1\r" + bytes;
    return IdentificationText(reinterpret_cast<const BYTE*>(echoed.data()), static_cast<int>(echoed.size()));
}

Outcome runIdentify(const ToolOptions& options)
{
    const ToolPort port = toolPort(options);
    g_boxes.clear();
    Outcome outcome;
    if (!portIsFree(port, outcome))
        return outcome;
    const std::int16_t id = OpenComm(port.name.c_str(), kQueueSize, kQueueSize);
    if (id < 0)
        return openFailure(port);
    g_nMsnCommId = id;
    const auto fail = [&](const std::string& step, const std::string& message) {
        const bool gone = StopSignals::HungUp();
        ReleaseToolPort();
        return gone ? hangUp(port, step) : failure(kExitFailure, message);
    };
    DCB dcb;
    if (GetCommState(id, &dcb) < 0)
        return fail("the setting of the line", "the line settings of " + port.Where() + " could not be read");
    SetBringUpLine(dcb, port.choice.speedIndex);
    if (SetCommState(&dcb) < 0)
        return fail("the setting of the line", "the line settings of " + port.Where() + " could not be applied");
    discardQueues(id);
    // The probe that wants an OK, not an echo: adapters with echo off answer too.
    std::vector<std::string> heard;
    if (!CheckModemExist(id, kReport, &heard))
        return fail("AT", answerFailure(port, "AT", heard));
    discardQueues(id);
    if (!WriteAdapterCommand(id, "ATI1\r"))
        return fail("ATI1", "ATI1 could not be written to " + port.Where());
    BusyWait(kSettleMs);
    const IdentificationAnswer answer = readIdentificationAnswer(id);
    if (answer.result == LineResult::Error)
        return fail("ATI1", "the adapter on " + port.Where() + " answered ERROR to ATI1");
    if (answer.result == LineResult::None) {
        const std::string instead = answer.lines.empty() ? "" : answer.lines.back();
        return fail("ATI1", instead.empty() ? "no answer from the adapter on " + port.Where() + " to ATI1 within 2 s"
                                            : "the adapter on " + port.Where() + " answered '" +
                                                  TerminalText(instead) + "' to ATI1");
    }
    if (answer.lines.empty())
        return fail("ATI1", "the adapter on " + port.Where() + " gave no identification to ATI1");
    discardQueues(id);
    ReleaseToolPort();
    if (StopSignals::Received())
        return failure(kExitFailure, "");
    if (options.statusText)
        return print(TerminalText(statusText(answer.bytes)) + "\n");
    std::string printed = options.json ? "{\"identification\": [" : "";
    for (std::size_t i = 0; i < answer.lines.size(); ++i)
        printed += options.json ? (i ? ", " : "") + JsonString(answer.lines[i]) : TerminalText(answer.lines[i]) + "\n";
    return print(options.json ? printed + "]}\n" : printed);
}

std::string jsonPort(const PortStatus& status)
{
    std::string text = "{\"name\": " + JsonString(status.name) + ", \"device\": " + JsonString(status.device);
    text += ", \"byId\": " + JsonString(status.byId);
    text += std::string(", \"present\": ") + (status.exists ? "true" : "false");
    text += std::string(", \"mayOpen\": ") + (status.mayOpen ? "true" : "false");
    text += ", \"refusal\": " + JsonString(status.refusal);
    text += ", \"heldBy\": " + (status.holder.held ? JsonString(HolderText(status.holder)) : "null");
    text += std::string(", \"markedForOneProgram\": ") + (status.marked ? "true" : "false");
    return text + "}";
}

Outcome runPorts(const ToolOptions& options)
{
    std::string lines = options.json ? "{\"ports\": [" : "";
    bool first = true;
    for (const PortStatus& status : ReadPortStatuses()) {
        if (options.json)
            lines += (first ? "" : ", ") + jsonPort(status);
        else
            lines += PortStatusLine(status) + "\n";
        first = false;
    }
    return print(options.json ? lines + "]}\n" : lines);
}

Outcome runCommand(const ToolOptions& options)
{
    switch (options.command) {
    case ToolCommand::List:
        return runList(options);
    case ToolCommand::Set:
        return runSet(options);
    case ToolCommand::Identify:
        return runIdentify(options);
    case ToolCommand::Ports:
        return runPorts(options);
    case ToolCommand::None:
        break;
    }
    return failure(kExitUsage, "no command given");
}

} // namespace

int RunToolCommand(const ToolOptions& options)
{
    // The boxes are the number dialog's; a script reads the one line below them.
    const bool verbose = options.verbose;
    SetMessageBoxPresenter([verbose](const MessageBoxRecord& box) {
        g_boxes.push_back(box.text);
        if (verbose && !StopSignals::Stopping())
            WriteMessageBoxLine(box);
        return IDOK;
    });
    const Outcome outcome = runCommand(options);
    if (!outcome.message.empty() && !StopSignals::Received())
        std::fprintf(stderr, "vemtix-msn: %s\n", outcome.message.c_str());
    return outcome.status;
}

void ReleaseToolPort()
{
    if (g_nMsnCommId != kNoMsnPort)
        CloseMsnPort();
}
