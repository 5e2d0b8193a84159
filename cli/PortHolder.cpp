#include "cli/PortHolder.h"

#include "cli/TerminalText.h"
#include "platform/Directories.h"

#include <QLockFile>
#include <QString>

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
    unsigned high = 0;
    unsigned low = 0;
    unsigned long long number = 0;
    if (std::sscanf(field.c_str(), "%x:%x:%llu", &high, &low, &number) != 3)
        return false;
    return high == major(device) && low == minor(device) && number == inode;
}

std::string processName(long pid)
{
    std::string name = fileText("/proc/" + std::to_string(pid) + "/comm");
    while (!name.empty() && (name.back() == '\n' || name.back() == ' '))
        name.pop_back();
    // A process names itself.
    return TerminalText(name);
}

// The process of the running vemtix's instance lock; 0 when none runs.
long vemtixProcess()
{
    QLockFile lock(QString::fromStdString(GetInstanceLockPath()));
    qint64 pid = 0;
    return lock.getLockInfo(&pid, nullptr, nullptr) ? static_cast<long>(pid) : 0;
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
        if (type == "->")
            continue;
        fields >> mode >> access >> pid >> file;
        if (!fields || !sameFile(file, device, inode))
            continue;
        const long holder = std::strtol(pid.c_str(), nullptr, 10);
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
    if (stat(devicePath.c_str(), &info) != 0)
        return holder;
    const std::vector<long> holders = LockHolders(locksText, info.st_dev, info.st_ino);
    if (holders.empty())
        return holder;
    holder.held = true;
    holder.pid = holders.front();
    if (holder.pid == 0)
        return holder;
    holder.program = processName(holder.pid);
    holder.vemtix = holder.pid == vemtixProcess() || holder.program == "vemtix";
    return holder;
}

bool VemtixRunning()
{
    const long pid = vemtixProcess();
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
