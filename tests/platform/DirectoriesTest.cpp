// The instance lock's path without XDG_RUNTIME_DIR: where Qt's runtime location
// put it, since vemtix and vemtix-msn find the lock by this one function and
// vemtix-msn loads no Qt.
#include "platform/Directories.h"
#include "tests/support/CaseName.h"
#include "tests/support/TempDir.h"

#include <QDir>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::optional<std::string> variable(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

void restore(const char* name, const std::optional<std::string>& value)
{
    if (value)
        setenv(name, value->c_str(), 1);
    else
        unsetenv(name);
}

std::string qtRuntimeLockPath()
{
    QString directory = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (directory.isEmpty())
        directory = QDir::tempPath();
    return (directory + "/vemtix.lock").toStdString();
}

class InstanceLockPath : public testing::Test {
protected:
    void SetUp() override
    {
        unsetenv("XDG_RUNTIME_DIR");
        setenv("TMPDIR", dir.Path().c_str(), 1);
    }
    void TearDown() override
    {
        restore("XDG_RUNTIME_DIR", runtime);
        restore("TMPDIR", temporary);
        restore("XDG_STATE_HOME", state);
    }

    std::string OwnFolder() const { return dir.File(std::string("runtime-") + getpwuid(geteuid())->pw_name); }

    const std::optional<std::string> runtime = variable("XDG_RUNTIME_DIR");
    const std::optional<std::string> temporary = variable("TMPDIR");
    const std::optional<std::string> state = variable("XDG_STATE_HOME");
    TempDir dir;
};

} // namespace

TEST_F(InstanceLockPath, IsInTheUsersOwnFolderUnderTmpdirAsQtMakesIt)
{
    const std::string path = GetInstanceLockPath();
    EXPECT_EQ(path, OwnFolder() + "/vemtix.lock");
    struct stat info {};
    ASSERT_EQ(stat(OwnFolder().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(path, qtRuntimeLockPath());

    setenv("TMPDIR", (dir.Path() + "//").c_str(), 1);
    EXPECT_EQ(GetInstanceLockPath(), path);
    EXPECT_EQ(qtRuntimeLockPath(), path);
}

// A runtime folder that others may enter, or another's, is refused, as Qt refuses
// it; the shared TMPDIR, where Qt then goes, would let another user plant a lock.
TEST_F(InstanceLockPath, IsInTheUsersStateFolderWhenTheOwnFolderIsOpenToOthers)
{
    ASSERT_EQ(mkdir(OwnFolder().c_str(), 0700), 0);
    ASSERT_EQ(chmod(OwnFolder().c_str(), 0755), 0);
    setenv("XDG_STATE_HOME", dir.File("state").c_str(), 1);
    EXPECT_EQ(GetInstanceLockPath(), dir.File("state") + "/vemtix/vemtix.lock");
    struct stat info {};
    EXPECT_EQ(stat((dir.File("state") + "/vemtix").c_str(), &info), 0);
    EXPECT_EQ(qtRuntimeLockPath(), dir.File("vemtix.lock"));
}

TEST_F(InstanceLockPath, TakesXdgRuntimeDirAsItIsUnlessEmpty)
{
    setenv("XDG_RUNTIME_DIR", dir.File("run").c_str(), 1);
    EXPECT_EQ(GetInstanceLockPath(), dir.File("run") + "/vemtix.lock");
    setenv("XDG_RUNTIME_DIR", "", 1);
    EXPECT_EQ(GetInstanceLockPath(), OwnFolder() + "/vemtix.lock");
}

// A relative value would name a folder below wherever the program was started; the
// XDG base directory rules say to ignore it.
TEST_F(InstanceLockPath, RelativeXdgFoldersAreIgnored)
{
    const std::optional<std::string> config = variable("XDG_CONFIG_HOME");
    const std::optional<std::string> home = variable("HOME");
    const std::string savedWindows = GetWindowsDirectory();
    const std::string savedRoot = GetDriveRoot();
    SetWindowsDirectory("");
    SetDriveRoot("");
    setenv("HOME", dir.Path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", "config", 1);
    setenv("XDG_STATE_HOME", "state", 1);
    setenv("XDG_RUNTIME_DIR", "run", 1);
    const std::string windows = GetWindowsDirectory();
    const std::string root = GetDriveRoot();
    const std::string lock = GetInstanceLockPath();
    setenv("XDG_CONFIG_HOME", dir.File("config").c_str(), 1);
    const std::string absolute = GetWindowsDirectory();
    restore("XDG_CONFIG_HOME", config);
    restore("HOME", home);
    SetWindowsDirectory(savedWindows);
    SetDriveRoot(savedRoot);
    EXPECT_EQ(windows, dir.File(".config/vemtix"));
    EXPECT_EQ(root, dir.File(".local/state/vemtix"));
    EXPECT_EQ(lock, OwnFolder() + "/vemtix.lock");
    EXPECT_EQ(absolute, dir.File("config/vemtix"));
}

namespace {

struct HomeCase {
    std::string name;
    std::optional<std::string> home;  // nullopt: unset
};

void PrintTo(const HomeCase& row, std::ostream* out) { *out << row.name; }

class UnusableHome : public testing::TestWithParam<HomeCase> {
protected:
    // Only the paths are asked for: nothing is made there.
    void SetUp() override
    {
        SetWindowsDirectory("");
        SetDriveRoot("");
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_STATE_HOME");
        if (GetParam().home)
            setenv("HOME", GetParam().home->c_str(), 1);
        else
            unsetenv("HOME");
    }
    void TearDown() override
    {
        restore("HOME", home);
        restore("XDG_CONFIG_HOME", config);
        restore("XDG_STATE_HOME", state);
        SetWindowsDirectory(windows);
        SetDriveRoot(root);
    }

    const std::string windows = GetWindowsDirectory();
    const std::string root = GetDriveRoot();
    const std::optional<std::string> home = variable("HOME");
    const std::optional<std::string> config = variable("XDG_CONFIG_HOME");
    const std::optional<std::string> state = variable("XDG_STATE_HOME");
};

} // namespace

// The log carries subscriber numbers: it must not land below whatever folder the
// program was started from.
TEST_P(UnusableHome, GivesWayToTheAccountsHomeFolder)
{
    const std::string account = getpwuid(geteuid())->pw_dir;
    EXPECT_EQ(GetWindowsDirectory(), account + "/.config/vemtix");
    EXPECT_EQ(GetDriveRoot(), account + "/.local/state/vemtix");
}

INSTANTIATE_TEST_SUITE_P(Homes, UnusableHome, testing::Values(
    HomeCase{"Unset", std::nullopt},
    HomeCase{"Empty", std::string()},
    HomeCase{"Relative", std::string("somewhere")}), CaseName());
