/*
 * Finds the holder of a device by matching the device and inode numbers of its file with the
 * entries of the lock table. The process id found there leads to a name under /proc and is
 * compared with the id in the instance lock file. A file that cannot be read counts as empty text,
 * so a failed lookup ends as "not known" and not as an error.
 */
#include "cli/PortHolder.h"

#include "platform/TerminalText.h"
#include "platform/Directories.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

std::string fileText(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// "MAJ:MIN:INODE", the major and minor in hexadecimal.
bool sameFile(const std::string& field, dev_t device, ino_t inode)
{
    // In "00:1a:5" the major is 0, the minor 26 and the inode 5.
    unsigned high = 0;
    unsigned low = 0;
    unsigned long long number = 0;
    if (std::sscanf(field.c_str(), "%x:%x:%llu", &high, &low, &number) != 3)
        return false;
    return high == major(device) && low == minor(device) && number == inode;
}

std::string processName(long pid)
{
    // The name is empty when the process has ended in the meantime.
    std::string name = fileText("/proc/" + std::to_string(pid) + "/comm");
    while (!name.empty() && (name.back() == '\n' || name.back() == ' '))
        name.pop_back();
    // A process names itself.
    return TerminalText(name);
}

// The process of the running vemtix's instance lock; 0 when none runs. The lock is
// Qt's lock file, read here without Qt: the process id, the program's name, the
// host's name, and (from newer writers) the machine's and the boot's ids, a line
// each. A lock left over from an earlier boot names no process of this one.
long vemtixProcess()
{
    std::istringstream lines(fileText(GetInstanceLockPath()));
    std::string pid, application, host, machine, boot;
    std::getline(lines, pid);
    std::getline(lines, application);
    std::getline(lines, host);
    std::getline(lines, machine);
    std::getline(lines, boot);
    // Nine digits at most keep the number within the range of a pid_t; an empty or missing lock
    // file ends here too.
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || pid.size() > 9)
        return 0;
    // A lock file without a boot line skips this check, and so does a system whose boot id cannot
    // be read.
    if (!boot.empty()) {
        // The hyphens are dropped on both sides, so that an id written with them equals one
        // written without.
        std::string thisBoot = fileText("/proc/sys/kernel/random/boot_id");
        thisBoot.erase(std::remove(thisBoot.begin(), thisBoot.end(), '-'), thisBoot.end());
        while (!thisBoot.empty() && thisBoot.back() == '\n')
            thisBoot.pop_back();
        boot.erase(std::remove(boot.begin(), boot.end(), '-'), boot.end());
        if (!thisBoot.empty() && boot != thisBoot)
            return 0;
    }
    return std::strtol(pid.c_str(), nullptr, 10);
}

} // namespace

std::vector<long> LockHolders(const std::string& locksText, dev_t device, ino_t inode)
{
    std::vector<long> holders;
    std::istringstream lines(locksText);
    for (std::string line; std::getline(lines, line);) {
        // "1: FLOCK  ADVISORY  WRITE 1234 00:1a:5 0 EOF"
        std::istringstream fields(line);
        std::string number, type, mode, access, pid, file;
        fields >> number >> type;
        // A waiter has "->" as its second field, which shifts the fields after it.
        if (type == "->")
            continue;
        fields >> mode >> access >> pid >> file;
        if (!fields || !sameFile(file, device, inode))
            continue;
        const long holder = std::strtol(pid.c_str(), nullptr, 10);
        // An open file description lock is listed with the process id -1, which becomes 0 here.
        holders.push_back(holder > 0 ? holder : 0);
    }
    return holders;
}

std::string ReadLockTable()
{
    return fileText("/proc/locks");
}

PortHolder FindPortHolder(const std::string& devicePath, const std::string& locksText)
{
    PortHolder holder;
    struct stat info {};
    // A device that is not there counts as not held.
    if (stat(devicePath.c_str(), &info) != 0)
        return holder;
    const std::vector<long> holders = LockHolders(locksText, info.st_dev, info.st_ino);
    if (holders.empty())
        return holder;
    holder.held = true;
    // With several locks on the file, only the first one listed is told.
    holder.pid = holders.front();
    // Must come before the comparison below: vemtixProcess() also gives 0 when none runs, and the
    // two zeros would pass for the running vemtix.
    if (holder.pid == 0)
        return holder;
    holder.program = processName(holder.pid);
    holder.vemtix = holder.pid == vemtixProcess() || holder.program == "vemtix";
    return holder;
}

bool VemtixRunning()
{
    const long pid = vemtixProcess();
    // Signal 0 only asks whether the process exists. EPERM means that it does, under another user.
    // The test for a positive id matters, as kill() with 0 addresses the caller's own process
    // group.
    return pid > 0 && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

std::string HolderText(const PortHolder& holder)
{
    if (holder.vemtix)
        return "the running vemtix (process " + std::to_string(holder.pid) + ")";
    if (holder.pid == 0)
        return "another program";
    return "another program (process " + std::to_string(holder.pid) +
           (holder.program.empty() ? ")" : ", " + holder.program + ")");
}
