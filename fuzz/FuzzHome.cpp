#include "fuzz/FuzzHome.h"

#include "platform/MessageBox.h"
#include "platform/QtBinding.h"
#include "tests/support/PrivateHome.h"

#include <QApplication>

namespace {
TempDir& home()
{
    static TempDir dir;
    return dir;
}
} // namespace

void SetUpFuzzHome()
{
    UseAsHome(home());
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
