#pragma once

// The four commands of vemtix-msn, on the port map and the Windows directory that
// the caller has set up. Each gives its exit status; the numbers and texts go to
// standard output, the failures to standard error, one line each, in their order.
#include "cli/ToolOptions.h"

// list and set run the number dialog's own set-up and write; identify the line
// bring-up's probe and identification without its initialisation string and
// without "ATCM2", so the adapter stays in command mode. A port that another
// process holds is refused before it is opened.
int RunToolCommand(const ToolOptions& options);

// Gives the port of list, set or identify back if it is still open, as the number
// dialog's Cancel does.
void ReleaseToolPort();
