// vemtix-capi: a CAPI 1.1 application from a shell, through the running vemtix.
#include "cli/CapiToolCommands.h"
#include "cli/CapiToolOptions.h"

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr const char* kVersion = VEMTIX_VERSION;
constexpr int kExitUsage = 2;

void OnStopSignal(int)
{
    RequestCapiToolStop();
}

} // namespace

int main(int argc, char** argv)
{
    const CapiToolOptions options = ParseCapiToolOptions(std::vector<std::string>(argv, argv + argc));
    if (options.help) {
        std::fputs(CapiToolUsageText().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::fputs(CapiToolVersionText(kVersion).c_str(), stdout);
        return 0;
    }
    if (!options.error.empty()) {
        std::fprintf(stderr, "vemtix-capi: %s (try --help)\n", options.error.c_str());
        return kExitUsage;
    }
    // A stop ends the wait; the application is released before the tool ends.
    struct sigaction stop {};
    stop.sa_handler = &OnStopSignal;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    return RunCapiToolCommand(options);
}
