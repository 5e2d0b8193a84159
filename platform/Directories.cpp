#include "platform/Directories.h"

#include <QDir>
#include <QStandardPaths>

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>

namespace {

std::string g_windowsDirectory;
std::string g_driveRoot;

// $VARIABLE/vemtix, or ~/FALLBACK/vemtix when the variable is unset or empty.
std::string xdgDirectory(const char* variable, const char* fallback)
{
    const char* value = std::getenv(variable);
    if (value && *value)
        return std::string(value) + "/vemtix";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/" + fallback + "/vemtix";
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
    QString directory = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (directory.isEmpty())
        directory = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (directory.isEmpty())
        directory = QDir::tempPath();
    return (directory + QStringLiteral("/vemtix.lock")).toStdString();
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
