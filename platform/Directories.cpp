#include "platform/Directories.h"

#include "platform/DebugOutput.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string g_windowsDirectory;
std::string g_driveRoot;

// The folder that an XDG variable names; null when it is unset, empty or relative,
// which the XDG base directory rules say to ignore: a relative one would name a
// folder below wherever the program happens to be started.
const char* xdgVariable(const char* variable)
{
    const char* value = std::getenv(variable);
    return value && value[0] == '/' ? value : nullptr;
}

// $HOME; when it is unset, empty or relative, the account's home folder, if that
// is a folder that exists (nobody's /nonexistent is not). "" when there is none,
// told once: the program must not take the folder it was started in instead.
std::string homeDirectory()
{
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return home;
    const passwd* entry = getpwuid(geteuid());
    struct stat info {};
    if (entry && entry->pw_dir && entry->pw_dir[0] == '/' && stat(entry->pw_dir, &info) == 0 && S_ISDIR(info.st_mode))
        return entry->pw_dir;
    static bool told = false;
    if (!told) {
        told = true;
        OutputWarning("no home folder: HOME is not set to a folder and the account has none; give the folders "
                      "with --windir and --drive-root or set XDG_CONFIG_HOME and XDG_STATE_HOME");
    }
    return {};
}

// $VARIABLE/vemtix, or ~/FALLBACK/vemtix when the variable is not usable; "" when
// neither is there.
std::string xdgDirectory(const char* variable, const char* fallback)
{
    if (const char* value = xdgVariable(variable))
        return std::string(value) + "/vemtix";
    const std::string home = homeDirectory();
    if (home.empty())
        return {};
    return (home == "/" ? std::string() : home) + "/" + fallback + "/vemtix";
}

// $TMPDIR without trailing slashes, else /tmp.
std::string temporaryDirectory()
{
    const char* value = std::getenv("TMPDIR");
    std::string directory = value && *value ? value : "/tmp";
    while (directory.size() > 1 && directory.back() == '/')
        directory.pop_back();
    return directory;
}

std::string userName()
{
    const uid_t uid = geteuid();
    const passwd* entry = getpwuid(uid);
    return entry && entry->pw_name && *entry->pw_name ? entry->pw_name : std::to_string(uid);
}

// Creates `directory` for this user alone when missing; true when it is a directory
// of this user that no one else may enter (a lock there cannot be another's).
bool ownPrivateDirectory(const std::string& directory)
{
    mkdir(directory.c_str(), 0700);
    struct stat info {};
    return stat(directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
           (info.st_mode & 0777) == 0700;
}

} // namespace

std::string GetWindowsDirectory()
{
    return g_windowsDirectory.empty() ? xdgDirectory("XDG_CONFIG_HOME", ".config")
                                      : g_windowsDirectory;
}

void SetWindowsDirectory(const std::string& directory)
{
    g_windowsDirectory = directory;
}

std::string GetDriveRoot()
{
    // Qt 6.4 has no state location, hence the variable is read here.
    return g_driveRoot.empty() ? xdgDirectory("XDG_STATE_HOME", ".local/state") : g_driveRoot;
}

void SetDriveRoot(const std::string& directory)
{
    g_driveRoot = directory;
}

std::string GetInstanceLockPath()
{
    // Without Qt, since vemtix-msn reads the lock too; the first fallback is that of
    // Qt's runtime location, so that the path is what it always was.
    if (const char* runtime = xdgVariable("XDG_RUNTIME_DIR"))
        return std::string(runtime) + "/vemtix.lock";
    const std::string own = temporaryDirectory() + "/runtime-" + userName();
    if (ownPrivateDirectory(own))
        return own + "/vemtix.lock";
    // Another user may have made that folder first. Qt then takes the shared TMPDIR
    // itself, where anyone can plant a lock that keeps the program from starting;
    // the user's own state folder cannot be planted in.
    const std::string state = xdgDirectory("XDG_STATE_HOME", ".local/state");
    if (state.empty())
        return own + "/vemtix.lock";
    MakeDirectories(state);
    return state + "/vemtix.lock";
}

bool MakeDirectories(const std::string& directory)
{
    if (directory.empty())
        return false;
    for (std::size_t slash = directory.find('/', 1);; slash = directory.find('/', slash + 1)) {
        const std::string part = directory.substr(0, slash);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            break;
    }
    struct stat info {};
    return stat(directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}
