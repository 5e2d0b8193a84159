// The application object: single instance, its name, and its message boxes.
#include "framework/CWinApp.h"
#include "framework/CommandIds.h"
#include "framework/Resources.h"
#include "platform/MessageBox.h"

#include <QDir>
#include <QLockFile>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace {

QString lockPath() { return qEnvironmentVariable("XDG_RUNTIME_DIR") + "/vemtix.lock"; }

} // namespace

TEST(WinAppTest, ASecondInstanceSeesTheFirstUntilItEnds)
{
    {
        CWinApp first("First");
        EXPECT_FALSE(first.PreviousInstanceRunning());
        CWinApp second("Second");
        EXPECT_TRUE(second.PreviousInstanceRunning());
        EXPECT_TRUE(second.PreviousInstanceRunning());  // the answer stays
        EXPECT_FALSE(first.PreviousInstanceRunning());
    }
    CWinApp later("Later");
    EXPECT_FALSE(later.PreviousInstanceRunning());
}

TEST(WinAppTest, TheLockOfAProcessThatDiedIsTakenOver)
{
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        QLockFile lock(lockPath());
        _exit(lock.tryLock(0) ? 0 : 1);  // ends without letting go of the lock
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(QFile::exists(lockPath()));

    CWinApp app("After A Crash");
    EXPECT_FALSE(app.PreviousInstanceRunning());
}

// An instance of an older build held the lock through QLockFile: each sees the other,
// and the holder's process is told.
TEST(WinAppTest, ALockOfQLockFileAndThisOneSeeEachOther)
{
    int ready[2];
    int release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(release[1]);
        QLockFile lock(lockPath());
        const char taken = lock.tryLock(0) ? 'y' : 'n';
        (void)!write(ready[1], &taken, 1);
        char end;
        (void)!read(release[0], &end, 1);
        _exit(0);
    }
    close(release[0]);
    close(ready[1]);
    char taken = 0;
    ASSERT_EQ(read(ready[0], &taken, 1), 1);
    EXPECT_EQ(taken, 'y');
    {
        CWinApp app("Beside An Older Build");
        EXPECT_TRUE(app.PreviousInstanceRunning());
        EXPECT_EQ(app.PreviousInstanceProcess(), child);
    }
    close(release[1]);
    waitpid(child, nullptr, 0);

    CWinApp holder("Holder");
    ASSERT_FALSE(holder.PreviousInstanceRunning());
    QLockFile other(lockPath());
    EXPECT_FALSE(other.tryLock(0));
    qint64 pid = 0;
    ASSERT_TRUE(other.getLockInfo(&pid, nullptr, nullptr));
    EXPECT_EQ(pid, getpid());
    close(ready[0]);
}

TEST(WinAppTest, NameComesFromTheStringTableWhenNotGiven)
{
    CWinApp app;
    RegisterString(AFX_IDS_APP_TITLE, "Vemtix Windows Application");
    EXPECT_EQ(AfxGetApp(), &app);
    EXPECT_EQ(AfxGetAppName(), "Vemtix Windows Application");

    MessageBoxCapture boxes;
    AfxMessageBox("Msn Setup failure!");
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].caption, "Vemtix Windows Application");
    EXPECT_EQ(boxes.Boxes()[0].owner, 0);
    EXPECT_EQ(boxes.Boxes()[0].type, MB_OK);
    ClearResources();
}

TEST(WinAppTest, ApplicationObjectsNest)
{
    CWinApp outer("Outer");
    {
        CWinApp inner("Inner");
        EXPECT_EQ(AfxGetAppName(), "Inner");
    }
    EXPECT_EQ(AfxGetApp(), &outer);
    EXPECT_EQ(AfxGetMainWnd(), nullptr);
}
