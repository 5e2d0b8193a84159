#include "platform/ProfileFile.h"

#include "platform/Directories.h"
#include "platform/ProfileText.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct ProfileLocation {
    std::string directory;
    std::string name;
    bool inWindowsDirectory = false;
};

struct ProfileContents {
    bool exists = false;
    std::string text;
    mode_t mode = 0600;   // a new file is private to the user
};

std::string joinPath(const std::string& directory, const std::string& name)
{
    return directory == "/" ? "/" + name : directory + "/" + name;
}

// A name without '/' lives in the Windows directory, so it cannot leave it; "." and
// ".." would name a directory, never a file.
std::optional<ProfileLocation> locate(const char* fileName)
{
    if (!fileName)
        return std::nullopt;
    const std::string given(fileName);
    const std::size_t slash = given.rfind('/');
    ProfileLocation location;
    if (slash == std::string::npos) {
        location = {GetWindowsDirectory(), given, true};
    } else {
        location.directory = slash == 0 ? "/" : given.substr(0, slash);
        location.name = given.substr(slash + 1);
    }
    if (location.name.empty() || location.name == "." || location.name == "..")
        return std::nullopt;
    return location;
}

bool sameNameIgnoringCase(const char* a, const std::string& b)
{
    std::size_t i = 0;
    for (; i < b.size() && a[i]; ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return !a[i] && i == b.size();
}

// The entry of the directory that matches `name` without regard to case, the first
// in byte order when several do; `name` itself when none does.
std::string existingName(const std::string& directory, const std::string& name)
{
    DIR* dir = opendir(directory.c_str());
    if (!dir)
        return name;
    std::vector<std::string> matches;
    while (const dirent* entry = readdir(dir))
        if (sameNameIgnoringCase(entry->d_name, name))
            matches.emplace_back(entry->d_name);
    closedir(dir);
    return matches.empty() ? name : *std::min_element(matches.begin(), matches.end());
}

std::string resolvedPath(const ProfileLocation& location)
{
    return joinPath(location.directory, existingName(location.directory, location.name));
}

// nullopt when something is there but cannot be read whole, such as a directory:
// a write must then leave it alone. O_NONBLOCK keeps a FIFO from blocking the open.
std::optional<ProfileContents> readContents(const std::string& path)
{
    ProfileContents contents;
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return contents;
        return std::nullopt;
    }
    struct stat info {};
    bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    contents.exists = true;
    contents.mode = info.st_mode & 07777;
    char chunk[4096];
    while (ok) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got > 0)
            contents.text.append(chunk, static_cast<std::size_t>(got));
        else if (got == 0)
            break;
        else if (errno != EINTR)
            ok = false;
    }
    close(fd);
    if (!ok)
        return std::nullopt;
    return contents;
}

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

// Makes the rename itself durable; the file is already in place, so a failure here
// changes nothing for the caller.
void syncDirectory(const std::string& directory)
{
    const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// Readers see either the old text or the new one, never a part, and a failed write
// leaves the old file as it was.
bool replaceFile(const std::string& directory, const std::string& path,
                 const std::string& text, mode_t mode)
{
    std::string temporary = joinPath(directory, ".vemtix-profile-XXXXXX");
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = writeAll(fd, text) && fchmod(fd, mode) == 0 && fsync(fd) == 0;
    const bool closed = close(fd) == 0;
    if (!written || !closed || rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    syncDirectory(directory);
    return true;
}

std::optional<std::string> lookUp(const char* section, const char* key, const char* fileName)
{
    const std::optional<ProfileLocation> location = locate(fileName);
    if (!location)
        return std::nullopt;
    const std::optional<ProfileContents> contents = readContents(resolvedPath(*location));
    if (!contents)
        return std::nullopt;
    return ProfileText(contents->text).Get(section, key);
}

} // namespace

// Without a section or a key the original lists names; nothing here asks for that,
// so the default comes back.
int GetPrivateProfileString(const char* section, const char* key, const char* defaultText,
                            char* buffer, int size, const char* fileName)
{
    if (!buffer || size <= 0)
        return 0;
    std::string result = defaultText ? defaultText : "";
    if (section && key)
        if (std::optional<std::string> value = lookUp(section, key, fileName))
            result = *value;
    // A NUL byte read from the file ends the value, so that the count is its length.
    const std::size_t length = std::min(std::strlen(result.c_str()),
                                        static_cast<std::size_t>(size - 1));
    std::memcpy(buffer, result.data(), length);
    buffer[length] = '\0';
    return static_cast<int>(length);
}

// A null value writes an empty one; the original would delete the key, which
// nothing here needs.
BOOL WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* fileName)
{
    if (!section || !key)
        return FALSE;
    const std::optional<ProfileLocation> location = locate(fileName);
    if (!location)
        return FALSE;
    if (location->inWindowsDirectory && !MakeDirectories(location->directory))
        return FALSE;
    const std::string path = resolvedPath(*location);
    const std::optional<ProfileContents> contents = readContents(path);
    if (!contents)
        return FALSE;
    ProfileText text(contents->text);
    if (!text.Set(section, key, value ? value : ""))
        return FALSE;
    const std::string newText = text.Text();
    if (contents->exists && newText == contents->text)
        return TRUE;
    return replaceFile(location->directory, path, newText, contents->mode) ? TRUE : FALSE;
}
