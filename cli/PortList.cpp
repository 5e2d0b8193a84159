/*
 * Gathers the state of each COM name in readStatus, which asks the cheap questions first and stops
 * at the first that makes the rest pointless: no device, then no file. ReadPortStatuses reads the
 * lock table once and hands the same text to each port. PortStatusLine then turns a finished
 * status into one line without looking at the system again.
 */
#include "cli/PortList.h"

#include "platform/TerminalText.h"
#include "platform/Comm.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

constexpr int kAlwaysShown = 4;
constexpr int kLastPort = 9;

std::string byIdName(const std::string& device, const std::string& directory)
{
    std::error_code error;
    // Both sides are resolved through their links, so a device given as a link still matches its
    // by-id entry.
    const std::filesystem::path target = std::filesystem::canonical(device, error);
    if (error)
        return {};
    // A missing directory sets `error` and gives an empty loop, so the name is just left empty.
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
        // An error of its own for each entry: a dangling link is passed over and does not end the
        // search.
        std::error_code entryError;
        if (std::filesystem::canonical(entry.path(), entryError) == target && !entryError)
            return entry.path().string();
    }
    return {};
}

// Unix 98 pseudo-terminal device sides have the majors 136 to 143.
bool isPseudoTerminal(const std::string& device)
{
    struct stat info {};
    return stat(device.c_str(), &info) == 0 && S_ISCHR(info.st_mode) && major(info.st_rdev) >= 136 &&
           major(info.st_rdev) <= 143;
}

// An open refused with EBUSY, or root's open that finds the mark.
bool markedExclusive(const std::string& device)
{
    // O_NOCTTY keeps the terminal from becoming this process's controlling one, and O_NONBLOCK
    // keeps the open from waiting.
    const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == EBUSY;
    int exclusive = 0;
    const bool marked = ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0;
    close(fd);
    return marked;
}

PortStatus readStatus(int number, const std::string& byIdDirectory, const std::string& locks)
{
    PortStatus status;
    status.name = "COM" + std::to_string(number);
    status.device = CommPortDevice(number);
    if (status.device.empty())
        return status;
    status.exists = access(status.device.c_str(), F_OK) == 0;
    if (!status.exists)
        return status;
    status.byId = byIdName(status.device, byIdDirectory);
    // AT_EACCESS asks for the effective user and group, which an open would go by; access() asks
    // for the real ones.
    status.mayOpen = faccessat(AT_FDCWD, status.device.c_str(), R_OK | W_OK, AT_EACCESS) == 0;
    if (!status.mayOpen) {
        // Saved at once, as the calls below may change errno.
        const int error = errno;
        status.refusal = std::strerror(error);
        struct stat device {};
        // Other refusals, such as a read-only file system, would not be helped by joining a group.
        if ((error == EACCES || error == EPERM) && stat(status.device.c_str(), &device) == 0)
            status.refusal += AccessHint(device.st_gid);
    }
    status.holder = FindPortHolder(status.device, locks);
    // The order matters: markedExclusive() opens the device, so the pseudo-terminal test must come
    // before it to keep real ports unopened.
    status.marked = !status.holder.held && status.mayOpen && isPseudoTerminal(status.device) &&
                    markedExclusive(status.device);
    return status;
}

} // namespace

std::string AccessHint(unsigned groupId)
{
    if (groupId == 0)
        return {};
    // A group without an entry is told by its number, as in "number 20". The text begins with a
    // semicolon because it is appended to the reason for the refusal.
    const group* entry = getgrgid(static_cast<gid_t>(groupId));
    const std::string name = entry ? TerminalText(entry->gr_name) : "number " + std::to_string(groupId);
    return "; the user must be in the group " + name + " to use it";
}

std::vector<PortStatus> ReadPortStatuses(const std::string& byIdDirectory)
{
    std::vector<PortStatus> statuses;
    const std::string locks = ReadLockTable();
    for (int number = 1; number <= kLastPort; ++number) {
        // COM1 to COM4 are listed even when they have no device; the later ones only when they
        // have one.
        if (number <= kAlwaysShown || !CommPortDevice(number).empty())
            statuses.push_back(readStatus(number, byIdDirectory, locks));
    }
    return statuses;
}

std::string PortStatusLine(const PortStatus& status)
{
    if (status.device.empty())
        return status.name + ": no device";
    // The device's path comes from win.ini or the command line.
    std::string line = status.name + ": " + TerminalText(status.device);
    if (!status.byId.empty())
        line += " (" + TerminalText(status.byId) + ")";
    if (!status.exists)
        return line + ", missing";
    line += ", present";
    line += status.mayOpen ? ", may be opened" : ", may not be opened (" + status.refusal + ")";
    if (status.holder.held)
        line += ", held by " + HolderText(status.holder);
    else
        line += status.marked ? ", refused: marked for one program's use, by a program that takes no lock or by one that was killed" : ", free";
    return line;
}
