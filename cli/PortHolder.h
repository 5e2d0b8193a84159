#pragma once

// Who holds a serial device, found without opening it. vemtix, like every program
// on the platform's serial layer, takes a port with flock, and the kernel lists
// every such lock in /proc/locks with the process that took it; a port held by the
// running vemtix (its driver's line or its number dialog) is told apart from one
// held by any other program by that process.
#include <string>
#include <sys/types.h>
#include <vector>

struct PortHolder {
    bool held = false;
    long pid = 0;          // 0 when the lock names no process (an open file description lock)
    bool vemtix = false;   // the running vemtix
    std::string program;   // the holder's process name, when it can be read
};

// The processes that hold a lock on the file (`device`, `inode`), from the text of
// /proc/locks; a lock without a process shows as 0. Waiters ("->") hold nothing.
std::vector<long> LockHolders(const std::string& locksText, dev_t device, ino_t inode);

// The text of /proc/locks. Reading it makes the kernel wait for a grace period of
// its own (some 10 to 40 ms of wall time), so it is read once and only when needed.
std::string ReadLockTable();
PortHolder FindPortHolder(const std::string& devicePath, const std::string& locksText);

// Whether the process of the running vemtix's instance lock is alive.
bool VemtixRunning();

// "the running vemtix (process 42)" or "another program (process 42, minicom)".
std::string HolderText(const PortHolder& holder);
