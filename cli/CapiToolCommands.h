#pragma once

// The commands of vemtix-capi, on libvemtix-capi. Each prints on standard
// output and says failures on standard error; the result is the exit status.
#include "cli/CapiToolOptions.h"

int RunCapiToolCommand(const CapiToolOptions& options);

// Set by SIGINT or SIGTERM: monitor and send stop, release and end.
void RequestCapiToolStop();
