// The main of every test program: the one QApplication of the process, on the
// offscreen platform, with the user's configuration and state folders pointed at
// a temporary directory so that no test touches the real ones.
#include "platform/QtBinding.h"
#include "tests/support/PrivateHome.h"

#include <QApplication>
#include <gmock/gmock.h>

int main(int argc, char** argv)
{
    TempDir home;
    UseAsHome(home);
    BindPlatformToQt();

    QApplication app(argc, argv);
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
