// The main of every test program: the one QApplication of the process, on the
// offscreen platform, with the user's configuration and state folders pointed at
// a temporary directory so that no test touches the real ones.
#include "platform/Directories.h"
#include "platform/QtBinding.h"
#include "tests/support/TempDir.h"

#include <QApplication>
#include <gmock/gmock.h>

#include <cstdlib>
#include <sys/stat.h>

int main(int argc, char** argv)
{
    TempDir home;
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
    BindPlatformToQt();

    QApplication app(argc, argv);
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
