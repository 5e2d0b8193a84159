#pragma once

// The commands of vemtix-capi, on libvemtix-capi. Each prints on standard
// output and says failures on standard error; the result is the exit status.
#include "cli/CapiToolOptions.h"

int RunCapiToolCommand(const CapiToolOptions& options);

// Set by SIGINT or SIGTERM: monitor, send, call and answer stop, release and end.
void RequestCapiToolStop();
bool CapiToolStopRequested();

// Shared by the commands: registers with the options' numbers (telling the id on
// standard error unless --json), or says why not on standard error and gives
// exit status 1.
struct vemtix_capi_app;
vemtix_capi_app* RegisterCapiApp(const CapiToolOptions& options, unsigned& info);
int FailCapiTool(const std::string& what, unsigned info);
