#pragma once

// How many termination signals the program has taken, where every layer can read
// it: work that waits on a device ends its waits once the program is told to end,
// and no message box waits for a click then. The count is made in a signal handler,
// so it is a plain sig_atomic_t.
void CountTerminationRequest();
int TerminationRequests();
void ForgetTerminationRequests();
