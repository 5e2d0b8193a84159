/*
 * Makes a symbolic link owned by another user: root opens the folders, a forked child drops to
 * that user and creates the link, and the parent checks the result.
 */
#include "tests/support/ForeignLink.h"

#include "tests/support/ChildProcess.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

} // namespace

bool PlantForeignLink(const std::string& directory, const std::string& target, const std::string& linkPath)
{
    // The folder's parent, a test's temporary folder, must let nobody pass too.
    const std::string parent = directory.substr(0, directory.rfind('/'));
    // "/tmp/t/open" has the parent "/tmp/t"; `directory` must not end in a slash.
    struct stat folder {};
    if (geteuid() != 0 || chmod(directory.c_str(), 01777) != 0 || stat(parent.c_str(), &folder) != 0 ||
        chmod(parent.c_str(), (folder.st_mode & 07777) | 0111) != 0)
        return false;
    const pid_t child = fork();
    if (child == 0) {
        // The user id goes last, since without root the groups could no longer be changed.
        if (setgroups(0, nullptr) != 0 || setgid(kNogroup) != 0 || setuid(kNobody) != 0)
            _exit(2);
        _exit(symlink(target.c_str(), linkPath.c_str()) == 0 ? 0 : 1);
    }
    if (child < 0 || ReapChild(child, 5000) != 0)
        return false;
    struct stat link {};
    // lstat looks at the link itself, not its target.
    return lstat(linkPath.c_str(), &link) == 0 && S_ISLNK(link.st_mode) && link.st_uid == kNobody;
}
