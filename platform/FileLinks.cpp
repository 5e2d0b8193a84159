#include "platform/FileLinks.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISLNK(mode))
        return "a symbolic link";
    return "something else";
}

} // namespace

std::optional<std::string> FollowOwnLinks(const std::string& given, std::string& reason)
{
    constexpr int kMaxLinks = 40;   // as the kernel allows in one path
    std::string path = given;
    for (int followed = 0; followed < kMaxLinks; ++followed) {
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return path;
        if (info.st_uid != geteuid() && info.st_uid != 0) {
            reason = "the symbolic link " + path + " belongs to another user (" + std::to_string(info.st_uid) +
                     "), so it is not followed";
            return std::nullopt;
        }
        std::string target(PATH_MAX, '\0');
        const ssize_t length = readlink(path.c_str(), target.data(), target.size());
        if (length < 0 || static_cast<std::size_t>(length) >= target.size()) {
            reason = std::strerror(length < 0 ? errno : ENAMETOOLONG);
            return std::nullopt;
        }
        target.resize(static_cast<std::size_t>(length));
        path = !target.empty() && target[0] == '/' ? target : JoinPath(FolderOf(path), target);
    }
    reason = std::strerror(ELOOP);
    return std::nullopt;
}

std::string WhyNotOwnRegularFile(const std::string& path)
{
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0)
        return errno == ENOENT ? std::string() : std::string(std::strerror(errno));
    if (!S_ISREG(info.st_mode))
        return path + " is " + kindOf(info.st_mode) + ", not a regular file";
    if (info.st_uid != geteuid())
        return path + " belongs to another user (" + std::to_string(info.st_uid) + ")";
    return {};
}

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string JoinPath(const std::string& folder, const std::string& name)
{
    return folder == "/" ? "/" + name : folder + "/" + name;
}
