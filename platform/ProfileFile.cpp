#include "platform/ProfileFile.h"

#include "platform/DebugOutput.h"
#include "platform/Directories.h"
#include "platform/FileLinks.h"
#include "platform/FileReplace.h"
#include "platform/ProfileText.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/file.h>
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
    uid_t owner = 0;
    gid_t group = 0;
};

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
        // No home folder, no Windows directory: the file is in no folder at all.
        location = {GetWindowsDirectory(), given, true};
        if (location.directory.empty())
            return std::nullopt;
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
    return JoinPath(location.directory, existingName(location.directory, location.name));
}

// nullopt when something is there but cannot be read whole, such as a directory, or
// is not text: a write must then leave it alone; `reason` then says why. Only a
// regular file is opened, as opening a device raises its modem lines and a FIFO may
// wait for a writer; the open's flags guard against a swap between the check and the
// open, of a link too: `path` is where the links already followed end.
std::optional<ProfileContents> readContents(const std::string& path, std::string& reason)
{
    ProfileContents contents;
    struct stat found {};
    if (stat(path.c_str(), &found) != 0) {
        if (errno == ENOENT)
            return contents;
        reason = std::strerror(errno);
        return std::nullopt;
    }
    if (!S_ISREG(found.st_mode)) {
        reason = "not a regular file";
        return std::nullopt;
    }
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENOENT)
            return contents;
        reason = std::strerror(errno);
        return std::nullopt;
    }
    struct stat info {};
    bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    reason = ok ? "" : "not a regular file";
    contents.exists = true;
    contents.mode = info.st_mode & 07777;
    contents.owner = info.st_uid;
    contents.group = info.st_gid;
    char chunk[4096];
    while (ok) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got > 0) {
            contents.text.append(chunk, static_cast<std::size_t>(got));
        } else if (got == 0) {
            break;
        } else if (errno != EINTR) {
            reason = std::strerror(errno);
            ok = false;
        }
    }
    close(fd);
    // A NUL byte marks a binary file (or one in UTF-16), whose lines would be read
    // as garbage and whose bytes a write would carry along; bytes above 127 are
    // still text, as a hand-written file may be in an 8-bit code page.
    if (ok && contents.text.find('\0') != std::string::npos) {
        reason = "not a text file: it holds a NUL byte";
        ok = false;
    }
    if (!ok)
        return std::nullopt;
    return contents;
}

// The caller is told FALSE and may say nothing, so the user learns it here.
BOOL writeFailed(const std::string& path, const char* what, const std::string& reason, std::string* why)
{
    const std::string text = path + ": " + what + ": " + reason;
    OutputWarning("WritePrivateProfileString: " + text);
    if (why)
        *why = text;
    return FALSE;
}

// The file's contents; nullopt, with the path and the reason, when something is there
// that cannot be read.
std::optional<ProfileContents> readProfile(const ProfileLocation& location, std::string& path,
                                           std::string& reason)
{
    path = resolvedPath(location);
    const std::optional<std::string> target = FollowOwnLinks(path, reason);
    if (!target)
        return std::nullopt;
    return readContents(*target, reason);
}

std::optional<std::string> lookUp(const char* section, const char* key, const char* fileName)
{
    const std::optional<ProfileLocation> location = locate(fileName);
    if (!location)
        return std::nullopt;
    std::string path;
    std::string reason;
    const std::optional<ProfileContents> contents = readProfile(*location, path, reason);
    if (!contents)
        return std::nullopt;
    return ProfileText(contents->text).Get(section, key);
}

} // namespace

std::string UnreadableProfileFile(const char* fileName, std::string& path)
{
    const std::optional<ProfileLocation> location = locate(fileName);
    if (!location)
        return {};
    std::string reason;
    return readProfile(*location, path, reason) ? std::string() : reason;
}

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
    return WritePrivateProfileEdits({{section, key, value}}, fileName);
}

BOOL WritePrivateProfileEdits(const std::vector<ProfileEdit>& edits, const char* fileName, std::string* why)
{
    auto refused = [why](const char* reason) {
        if (why)
            *why = reason;
        return FALSE;
    };
    for (const ProfileEdit& edit : edits)
        if (!edit.section || !edit.key)
            return refused("a section or key name is missing");
    const std::optional<ProfileLocation> location = locate(fileName);
    if (!location)
        return refused(GetWindowsDirectory().empty() ? "there is no home folder to keep the file in"
                                                     : "not a usable file name");
    if (location->inWindowsDirectory && !MakeDirectories(location->directory))
        return writeFailed(location->directory, "cannot make the folder", std::strerror(errno), why);
    std::string reason;
    // A link stays a link: its target is what gets replaced.
    const std::optional<std::string> path = FollowOwnLinks(resolvedPath(*location), reason);
    if (!path)
        return writeFailed(resolvedPath(*location), "cannot follow the link", reason, why);
    const std::optional<ProfileContents> contents = readContents(*path, reason);
    if (!contents)
        return writeFailed(*path, "cannot read the file", reason, why);
    // A read-only file refuses every write on the original platform, root's too; here
    // root passes the mode bits, and the rename would pass them for anyone: the
    // owner's bit stops root, the access check everyone else.
    if (contents->exists && (contents->mode & S_IWUSR) == 0)
        return writeFailed(*path, "cannot write the file", "the file is read-only", why);
    if (contents->exists && faccessat(AT_FDCWD, path->c_str(), W_OK, AT_EACCESS) != 0)
        return writeFailed(*path, "cannot write the file", std::strerror(errno), why);
    // Each edit sees the ones before it, as separate writes would.
    ProfileText text(contents->text);
    for (const ProfileEdit& edit : edits)
        if (!text.Set(edit.section, edit.key, edit.value ? edit.value : ""))
            return refused("a section or key name cannot be written");
    const std::string newText = text.Text();
    if (contents->exists && newText == contents->text)
        return TRUE;
    const int error = ReplaceFileContents(*path, newText, {contents->exists, contents->mode, contents->owner, contents->group});
    return error == 0 ? TRUE : writeFailed(*path, "cannot write the file", std::strerror(error), why);
}

std::string ProfileFileTarget(const char* fileName, std::string& reason)
{
    const std::optional<ProfileLocation> location = locate(fileName);
    if (!location) {
        reason = GetWindowsDirectory().empty() ? "there is no home folder to keep the file in" : "not a usable file name";
        return {};
    }
    const std::optional<std::string> path = FollowOwnLinks(resolvedPath(*location), reason);
    return path ? *path : std::string();
}
