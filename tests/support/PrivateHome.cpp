/*
 * Redirects a process's folders through environment variables and the program's own two setters.
 * The changes are process-wide and not undone here, so it belongs before any code that looks the
 * folders up.
 */
#include "tests/support/PrivateHome.h"

#include "platform/Directories.h"

#include <cstdlib>
#include <sys/stat.h>

void UseAsHome(const TempDir& home)
{
    const std::string config = home.File("config");
    const std::string state = home.File("state");
    const std::string runtime = home.File("runtime");
    mkdir(runtime.c_str(), 0700);
    setenv("HOME", home.Path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    SetWindowsDirectory(config + "/vemtix");
    SetDriveRoot(state + "/vemtix");
}
