// The holders of a device as /proc/locks lists them, the running vemtix by its
// instance lock, and what vemtix-msn ports says of a port, over pseudo-terminals
// and a by-id folder of this test's own.
#include "cli/PortHolder.h"
#include "cli/PortList.h"

#include "platform/Comm.h"
#include "platform/Directories.h"
#include "tests/support/PtyPair.h"
#include "tests/support/TempDir.h"

#include <QLockFile>
#include <QString>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

TEST(PortHolder, TakesTheHoldersOfThatFileAlone)
{
    // /proc/locks writes major and minor in hexadecimal and the inode in decimal, so this device
    // is the "00:1a" of the lines below and inode 5 is the last part of "00:1a:5".
    const dev_t device = makedev(0x00, 0x1a);
    const std::string locks =
        "1: FLOCK  ADVISORY  WRITE 4242 00:1a:5 0 EOF\n"
        "1: -> FLOCK  ADVISORY  WRITE 4343 00:1a:5 0 EOF\n"
        "2: FLOCK  ADVISORY  WRITE 77 00:1a:6 0 EOF\n"
        "3: POSIX  ADVISORY  WRITE 88 00:1b:5 0 EOF\n"
        "4: OFDLCK ADVISORY  WRITE -1 00:1a:5 0 EOF\n"
        "garbage\n";
    // Process 4343 is left out because "->" marks a lock still waited for, not held. The OFDLCK
    // line has -1 for its process, since such a lock belongs to an open file, and comes back as 0:
    // held, but by no process that can be named. The line for device 00:1b has the right inode on
    // another device and must not match.
    EXPECT_EQ(LockHolders(locks, device, 5), (std::vector<long>{4242, 0}));
    EXPECT_EQ(LockHolders(locks, device, 6), std::vector<long>{77});
    EXPECT_TRUE(LockHolders(locks, device, 7).empty());
    EXPECT_EQ(LockHolders(locks, makedev(0xfe, 0x01), 9), std::vector<long>{});
}

TEST(PortList, TellsEachPortsDeviceStableNamePresenceAndHolder)
{
    TempDir dir;
    PtyPair mapped;
    PtyPair busy;
    const std::string byId = dir.File("by-id");
    std::filesystem::create_directory(byId);
    // The link points at the first pseudo-terminal, so only COM1 can be shown with a stable name.
    std::filesystem::create_symlink(mapped.DevicePath(), byId + "/usb-Maker_TA-if00");
    SetCommPortDevice(1, mapped.DevicePath());
    SetCommPortDevice(2, dir.File("gone"));
    SetCommPortDevice(3, busy.DevicePath());
    // COM4 stays in the list as "no device" even without a path, whereas COM5 and COM6 get no
    // line; with COM7 that makes the five lines expected below.
    SetCommPortDevice(4, "");
    SetCommPortDevice(7, dir.File("seven"));
    // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test
    // process.
    const int holder = open(busy.DevicePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    // The lock belongs to this open file, so it conflicts with another open of the device even
    // within the same process. It is advisory and refuses no open, which is why COM3 is still told
    // as one that may be opened.
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);

    std::vector<std::string> lines;
    for (const PortStatus& status : ReadPortStatuses(byId))
        lines.push_back(PortStatusLine(status));
    // This test holds the lock itself, so the holder to be named is its own process.
    const std::string me = " (process " + std::to_string(getpid()) + ", ";
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "COM1: " + mapped.DevicePath() + " (" + byId + "/usb-Maker_TA-if00), present, may be opened, free");
    EXPECT_EQ(lines[1], "COM2: " + dir.File("gone") + ", missing");
    // rfind from position 0 compares the beginning alone; what follows the process number is left
    // open.
    EXPECT_EQ(lines[2].rfind("COM3: " + busy.DevicePath() + ", present, may be opened, held by another program" + me, 0),
              0u) << lines[2];
    EXPECT_EQ(lines[3], "COM4: no device");
    EXPECT_EQ(lines[4], "COM7: " + dir.File("seven") + ", missing");
    close(holder);
    // The port mapping outlives the test, so each port is cleared again before another test reads
    // it.
    for (int port = 1; port <= 9; ++port)
        SetCommPortDevice(port, "");
}

// The mark of exclusive use refuses every open, with no lock that tells of a holder:
// one program keeps the port to itself without flock, or was killed holding it.
TEST(PortList, APortMarkedForOneProgramWithoutALockIsToldAsRefused)
{
    PtyPair marked;
    SetCommPortDevice(1, marked.DevicePath());
    const int holder = open(marked.DevicePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    // TIOCEXCL marks the terminal itself, not just this descriptor, and makes later opens fail for
    // ordinary users. It leaves nothing in the list of locks, so the refused open is the only sign
    // of it.
    ASSERT_EQ(ioctl(holder, TIOCEXCL), 0);
    const std::string line = PortStatusLine(ReadPortStatuses().front());
    // The mark is taken off before the second reading, which must find the same port free.
    ioctl(holder, TIOCNXCL);
    close(holder);
    const std::string freed = PortStatusLine(ReadPortStatuses().front());
    SetCommPortDevice(1, "");
    EXPECT_EQ(line, "COM1: " + marked.DevicePath() + ", present, may be opened, refused: marked for one program's "
                    "use, by a program that takes no lock or by one that was killed");
    EXPECT_EQ(freed, "COM1: " + marked.DevicePath() + ", present, may be opened, free");
}

// A device path from win.ini reaches the terminal without its control characters.
TEST(PortList, ALineShowsNoControlCharacterOfTheDevicesPath)
{
    PortStatus status;
    status.name = "COM1";
    status.device = "/dev/\x1b]0;PWNED\x07\x1b[31mRED";
    // The literal is split because "2" is a hexadecimal digit and would otherwise be read as part
    // of the escape. Byte 0x9B is the one-byte form of ESC [, so replacing ESC alone would not be
    // enough.
    status.byId = "/dev/serial/by-id/\x9b" "2J";
    EXPECT_EQ(PortStatusLine(status), "COM1: /dev/?]0;PWNED??[31mRED (/dev/serial/by-id/?2J), missing");
    status.exists = true;
    status.mayOpen = true;
    EXPECT_EQ(PortStatusLine(status), "COM1: /dev/?]0;PWNED??[31mRED (/dev/serial/by-id/?2J), present, may be opened, free");
}

// The hint names the group that owns the device, not always dialout.
TEST(PortList, TheAccessHintNamesTheDevicesGroup)
{
    const group* dialout = getgrnam("dialout");
    ASSERT_NE(dialout, nullptr);
    // The group id is read before getgrgid is called below, which may overwrite the storage that
    // getgrnam returned.
    EXPECT_EQ(AccessHint(dialout->gr_gid), "; the user must be in the group dialout to use it");
    // Group 0 gets no hint at all.
    EXPECT_EQ(AccessHint(0), "");
    gid_t unnamed = 54321;
    // Looks for a group id without a name on this machine, so that the hint has to fall back to
    // the number.
    while (getgrgid(unnamed))
        ++unnamed;
    EXPECT_EQ(AccessHint(unnamed), "; the user must be in the group number " + std::to_string(unnamed) + " to use it");
}

// vemtix's instance lock is Qt's lock file; vemtix-msn reads it without Qt.
TEST(PortHolder, TellsARunningVemtixByTheProcessOfItsInstanceLock)
{
    const std::string path = GetInstanceLockPath();
    {
        // The lock lives for this block only; its destructor gives it up and removes the file,
        // after which no instance may be reported.
        QLockFile lock(QString::fromStdString(path));
        ASSERT_TRUE(lock.tryLock(0));
        EXPECT_TRUE(VemtixRunning());
    }
    EXPECT_FALSE(VemtixRunning());

    const pid_t ended = fork();
    if (ended == 0)
        _exit(0);
    ASSERT_GT(ended, 0);
    // Waiting for the child removes its process entry. Until then the ended child would still
    // exist as a zombie, and its number would not stand for a process that is gone.
    ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
    const std::string me = std::to_string(getpid());
    std::string boot = ReadFileText("/proc/sys/kernel/random/boot_id");
    // The kernel writes the boot id with dashes and a line end; the lock file's fifth line holds
    // it without either.
    boot.erase(std::remove(boot.begin(), boot.end(), '-'), boot.end());
    boot.erase(boot.find_last_not_of('\n') + 1);
    // A file with only the process number is enough, and the boot id counts only when it is there.
    // Empty text, zero, a negative number, trailing letters and a number too large for a process
    // id all mean that nothing is running.
    const struct {
        std::string text;
        bool running;
    } locks[] = {
        {me + "\nvemtix\nhost\n", true},
        {me + "\nvemtix\nhost\nmachine\n" + boot + "\n", true},
        {me, true},
        {std::to_string(ended) + "\nvemtix\nhost\n", false},
        // A lock left over from another boot names no process of this one.
        {me + "\nvemtix\nhost\nmachine\n00000000000000000000000000000000\n", false},
        {"", false},
        {"0\n", false},
        {"-1\n", false},
        {"12x\n", false},
        {"99999999999999999999\n", false},
    };
    for (const auto& lock : locks) {
        WriteFileText(path, lock.text);
        EXPECT_EQ(VemtixRunning(), lock.running) << lock.text;
    }
    std::remove(path.c_str());
}
