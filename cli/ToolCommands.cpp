#include "cli/ToolCommands.h"

#include "cli/NumberOutput.h"
#include "cli/PortHolder.h"
#include "cli/PortList.h"
#include "cli/StopSignals.h"
#include "platform/TerminalText.h"
#include "msn/MsnPort.h"
#include "platform/Comm.h"
#include "platform/CommPort.h"
#include "serial/Identification.h"
#include "serial/LineSettings.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr UINT kQueueSize = 16384;

const ModemReport kReport{0, "vemtix-msn"};

// What a script takes from the tool: when it cannot be written (a full disk, a
// closed standard output), the command fails and says so.
int print(const std::string& text)
{
    if (std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0)
        return kExitSuccess;
    std::fprintf(stderr, "vemtix-msn: the output could not be written: %s\n", std::strerror(errno));
    return kExitFailure;
}

MsnPortChoice portChoice(const ToolOptions& options)
{
    MsnPortChoice choice = ReadMsnPortChoice();
    if (options.com != 0)
        choice.portIndex = options.com - 1;
    return choice;
}

// False, with the reason told, when the running vemtix (or, while it runs, another
// process) holds the port's device: it is not opened then, and never shared. While
// no vemtix runs the lock table is not read, for the wait it costs: OpenComm itself
// refuses a device that another program holds, and says so.
bool portIsFree(const MsnPortChoice& choice)
{
    const std::string name = MsnPortName(choice.portIndex);
    const std::string device = CommPortDevice(CommPortNumber(name));
    if (device.empty() || !VemtixRunning())
        return true;
    const PortHolder holder = FindPortHolder(device, ReadLockTable());
    if (!holder.held)
        return true;
    kReport.Show((name + " (" + device + ") is held by " + HolderText(holder) + "; it is not shared").c_str());
    return false;
}

void discardQueues(std::int16_t id)
{
    FlushComm(id, 0);
    FlushComm(id, 1);
}

// The number dialog's construction: the set-up, and its closing message on failure.
bool setUp(const ToolOptions& options, MsnNumbers& numbers)
{
    const MsnPortChoice choice = portChoice(options);
    if (!portIsFree(choice))
        return false;
    if (!MsnSetup(kReport, numbers, choice)) {
        kReport.Show("Msn Setup failure!");
        ReleaseToolPort();
        return false;
    }
    // Nothing is written after a signal.
    if (StopSignals::Received()) {
        ReleaseToolPort();
        return false;
    }
    return true;
}

int runList(const ToolOptions& options)
{
    MsnNumbers numbers;
    if (!setUp(options, numbers))
        return kExitFailure;
    ReleaseToolPort();
    return print(FormatNumbers(numbers, options.json));
}

int runSet(const ToolOptions& options)
{
    MsnNumbers numbers;
    if (!setUp(options, numbers))
        return kExitFailure;
    for (const NumberChange& change : options.changes)
        numbers[static_cast<std::size_t>(change.digit)] = change.number;
    // Every command's own answer counts: a script must learn of a number the
    // adapter refused.
    const StopSignals::Deferred untilWritten;
    if (!WriteMsnNumbers(kReport, numbers, kMsnCount))
        return kExitFailure;
    return print(FormatNumbers(numbers, options.json));
}

int identifyFailure(const std::string& text)
{
    kReport.Show(text.c_str());
    ReleaseToolPort();
    return kExitFailure;
}

int runIdentify(const ToolOptions& options)
{
    const MsnPortChoice choice = portChoice(options);
    if (!portIsFree(choice))
        return kExitFailure;
    const std::string name = MsnPortName(choice.portIndex);
    const std::int16_t id = OpenComm(name.c_str(), kQueueSize, kQueueSize);
    if (id < 0)
        return identifyFailure(name + " could not be opened");
    g_nMsnCommId = id;
    DCB dcb;
    if (GetCommState(id, &dcb) < 0)
        return identifyFailure("the line settings of " + name + " could not be read");
    SetBringUpLine(dcb, choice.speedIndex);
    if (SetCommState(&dcb) < 0)
        return identifyFailure("the line settings of " + name + " could not be applied");
    discardQueues(id);
    if (!ProbeAdapterEcho(id))
        return identifyFailure("the adapter on " + name + " did not echo \"AT\"");
    discardQueues(id);
    std::string text;
    if (!ReadIdentification(id, text))
        return identifyFailure("the adapter's answer to \"ATI1\" could not be read");
    discardQueues(id);
    ReleaseToolPort();
    if (StopSignals::Received())
        return kExitFailure;
    return print(TerminalText(text) + "\n");
}

int runPorts()
{
    std::string lines;
    for (const PortStatus& status : ReadPortStatuses())
        lines += PortStatusLine(status) + "\n";
    return print(lines);
}

} // namespace

int RunToolCommand(const ToolOptions& options)
{
    switch (options.command) {
    case ToolCommand::List:
        return runList(options);
    case ToolCommand::Set:
        return runSet(options);
    case ToolCommand::Identify:
        return runIdentify(options);
    case ToolCommand::Ports:
        return runPorts();
    case ToolCommand::None:
        break;
    }
    return kExitUsage;
}

void ReleaseToolPort()
{
    if (g_nMsnCommId != kNoMsnPort)
        CloseMsnPort();
}
