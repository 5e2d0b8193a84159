#include "platform/FileReplace.h"

#include "platform/FileLinks.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

bool writeAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

constexpr char kTemporaryPrefix[] = ".vemtix-profile-";

// Writers of one folder take turns through a lock on the folder itself, so that a
// temporary file found there by the lock's holder was left by a writer that was
// killed before its rename: it goes. The lock ends with the process, killed or not.
class FolderTurn {
public:
    explicit FolderTurn(const std::string& directory)
        : m_fd(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (m_fd < 0)
            return;
        while (flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
        }
        removeLeftTemporaries();
    }
    ~FolderTurn()
    {
        if (m_fd >= 0)
            close(m_fd); // also ends the lock
    }
    FolderTurn(const FolderTurn&) = delete;
    FolderTurn& operator=(const FolderTurn&) = delete;

    // Makes the rename itself durable; the file is already in place, so a failure
    // here changes nothing for the caller.
    void Sync() const
    {
        if (m_fd >= 0)
            fsync(m_fd);
    }

private:
    void removeLeftTemporaries() const
    {
        const int listing = dup(m_fd);
        DIR* folder = listing >= 0 ? fdopendir(listing) : nullptr;
        if (!folder) {
            if (listing >= 0)
                close(listing);
            return;
        }
        std::vector<std::string> left;
        while (const dirent* entry = readdir(folder))
            if (std::strncmp(entry->d_name, kTemporaryPrefix, sizeof kTemporaryPrefix - 1) == 0)
                left.emplace_back(entry->d_name);
        closedir(folder);
        for (const std::string& name : left)
            unlinkat(m_fd, name.c_str(), 0);
    }

    int m_fd;
};

} // namespace

// The temporary file reaches the disk before the rename, so that a power cut leaves
// the old file or the new one. A user's own file is theirs anyway.
int ReplaceFileContents(const std::string& path, const std::string& text, const FileKeep& old)
{
    const std::string directory = FolderOf(path);
    const FolderTurn turn(directory);
    std::string temporary = JoinPath(directory, std::string(kTemporaryPrefix) + "XXXXXX");
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return errno;
    if (old.exists && fchown(fd, old.owner, old.group) != 0) {
        // Not the user's to give: the file stays theirs, as before.
    }
    // After the fchown, which may clear the set-ID bits.
    int error = writeAll(fd, text) && fchmod(fd, old.mode) == 0 && fsync(fd) == 0 ? 0 : errno;
    if (close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && rename(temporary.c_str(), path.c_str()) != 0)
        error = errno;
    if (error != 0) {
        unlink(temporary.c_str());
        return error;
    }
    turn.Sync();
    return 0;
}

