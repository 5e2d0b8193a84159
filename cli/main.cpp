// vemtix-msn: the adapter's numbers, identification and ports from a shell, with
// the number dialog's own serial work and no window.
#include "cli/StopSignals.h"
#include "platform/TerminalText.h"
#include "cli/ToolCommands.h"
#include "cli/ToolOptions.h"
#include "platform/Comm.h"
#include "platform/CommPort.h"
#include "platform/Directories.h"
#include "platform/SerialTranscript.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const char* kVersion = VEMTIX_VERSION;
// A shell's status for a program ended by a signal.
constexpr int kSignalStatusBase = 128;

int refuse(const std::string& why)
{
    std::fprintf(stderr, "vemtix-msn: %s (try --help)\n", why.c_str());
    return kExitUsage;
}

} // namespace

int main(int argc, char** argv)
{
    const ToolOptions options = ParseToolOptions(std::vector<std::string>(argv, argv + argc));
    if (options.help) {
        std::fputs(ToolUsageText().c_str(), stdout);
        return kExitSuccess;
    }
    if (options.version) {
        std::fputs(ToolVersionText(kVersion).c_str(), stdout);
        return kExitSuccess;
    }
    if (!options.error.empty())
        return refuse(options.error);

    if (!options.windowsDirectory.empty())
        SetWindowsDirectory(options.windowsDirectory);
    // The options come after win.ini, so that they win.
    LoadCommPortMap();
    for (const std::string& map : options.portMaps) {
        if (const std::string why = TakeCommPortOption(map); !why.empty())
            return refuse(TerminalText(why));
    }

    const StopSignals stop;
    // A serial trace a user can send with a bug report.
    std::optional<SerialTranscript> transcript;
    if (options.verbose)
        transcript.emplace(stderr);
    const int status = RunToolCommand(options);
    if (const int signal = StopSignals::Received()) {
        ReleaseToolPort();
        std::fprintf(stderr, "vemtix-msn: stopped by a signal; the port was given back\n");
        return kSignalStatusBase + signal;
    }
    return status;
}
