#include "framework/InstanceLock.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr long kTmpfsMagic = 0x01021994;

// The name of this program's file, as QLockFile writes it and checks a holder by.
std::string processName()
{
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return {};
    const std::string_view whole(path, static_cast<std::size_t>(length));
    return std::string(whole.substr(whole.rfind('/') + 1));
}

std::string hostName()
{
    char name[256] = {};
    return gethostname(name, sizeof name - 1) == 0 ? std::string(name) : std::string();
}

// The process id on the file's first line, or 0.
long long holderOf(int fd)
{
    char text[32] = {};
    const ssize_t got = pread(fd, text, sizeof text - 1, 0);
    return got > 0 ? std::atoll(text) : 0;
}

// Whether `fd` is still the file at `path`: a holder that ended removed its file
// after we had opened it, and a lock on that one keeps nobody out.
bool stillNamedBy(int fd, const std::string& path)
{
    struct stat opened {};
    struct stat named {};
    return fstat(fd, &opened) == 0 && lstat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

bool writeHolder(int fd)
{
    const std::string text = std::to_string(getpid()) + '\n' + processName() + '\n' + hostName() + '\n';
    if (ftruncate(fd, 0) != 0 || pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()))
        return false;
    // For a reader after a crash of the machine; a folder in memory has no such reader.
    struct statfs where {};
    if (fstatfs(fd, &where) == 0 && where.f_type == kTmpfsMagic)
        return true;
    fdatasync(fd);
    return true;
}

} // namespace

InstanceLock::InstanceLock(std::string path) : m_path(std::move(path)) {}

InstanceLock::~InstanceLock()
{
    if (m_fd < 0)
        return;
    // Removed while still locked, so that nobody takes a lock on a file on its way out.
    unlink(m_path.c_str());
    close(m_fd);
}

InstanceLock::Result InstanceLock::TryLock()
{
    if (m_fd >= 0)
        return Result::Taken;
    // A few times, for files that their holders remove just as we open them.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int fd = open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0)
            return Result::Failed;
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const bool held = errno == EWOULDBLOCK;
            m_holder = held ? holderOf(fd) : 0;
            close(fd);
            return held ? Result::HeldByAnother : Result::Failed;
        }
        if (!stillNamedBy(fd, m_path)) {
            close(fd);
            continue;
        }
        if (!writeHolder(fd)) {
            close(fd);
            return Result::Failed;
        }
        m_fd = fd;
        return Result::Taken;
    }
    return Result::Failed;
}
