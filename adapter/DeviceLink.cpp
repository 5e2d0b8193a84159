/*
 * Makes and removes the device link. Create remembers path and target only once the link is in
 * place, so after a failed first attempt Remove has nothing to delete.
 */
#include "adapter/DeviceLink.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string LinkTarget(const std::string& path)
{
    char target[4096];
    const ssize_t n = readlink(path.c_str(), target, sizeof target);
    // readlink writes no terminating null, so its count sets the length.
    return n < 0 ? std::string() : std::string(target, static_cast<std::size_t>(n));
}

} // namespace

bool DeviceLink::Create(const std::string& linkPath, const std::string& target, std::string& error)
{
    struct stat info{};
    // lstat looks at the link itself, where stat would follow it to the device.
    if (lstat(linkPath.c_str(), &info) == 0 && !S_ISLNK(info.st_mode)) {
        error = "refusing to replace " + linkPath + ": it is not a symbolic link";
        return false;
    }
    // A new link beside the old one, renamed over it, leaves no moment without a link.
    const std::string temp = linkPath + ".ta-sim-" + std::to_string(getpid());
    // A leftover of the same name would make symlink fail.
    unlink(temp.c_str());
    if (symlink(target.c_str(), temp.c_str()) != 0 || rename(temp.c_str(), linkPath.c_str()) != 0) {
        error = "cannot make link " + linkPath + ": " + std::strerror(errno);
        unlink(temp.c_str());
        return false;
    }
    m_linkPath = linkPath;
    m_target = target;
    return true;
}

void DeviceLink::Remove()
{
    if (!m_linkPath.empty() && LinkTarget(m_linkPath) == m_target)
        unlink(m_linkPath.c_str());
    // A second call, such as the destructor's, then does nothing.
    m_linkPath.clear();
}
