#include "fuzz/FuzzHome.h"

#include "platform/Directories.h"
#include "platform/MessageBox.h"
#include "platform/QtBinding.h"
#include "tests/support/TempDir.h"

#include <QApplication>

#include <cstdlib>
#include <sys/stat.h>

namespace {
TempDir& home()
{
    static TempDir dir;
    return dir;
}
} // namespace

void SetUpFuzzHome()
{
    const std::string config = home().File("config");
    const std::string state = home().File("state");
    const std::string runtime = home().File("runtime");
    mkdir(runtime.c_str(), 0700);
    setenv("HOME", home().Path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    SetWindowsDirectory(config + "/vemtix");
    SetDriveRoot(state + "/vemtix");
    SetMessageBoxPresenter([](const MessageBoxRecord&) { return IDOK; });

    // Qt keeps argc by reference: both live as long as the application, which is
    // never destroyed, as the program's windows outlive the fuzzer's run.
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    BindPlatformToQt();
    new QApplication(argc, argv);
}

std::string FuzzHomeFile(const std::string& name)
{
    return home().File(name);
}
