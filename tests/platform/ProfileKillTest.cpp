// A settings write killed with SIGKILL at random moments, a thousand times: the
// file always reads as it was before the write or as after it, never a part of
// either and never empty, and the temporary files of killed writers do not pile up.
#include "platform/Directories.h"
#include "platform/ProfileFile.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <iostream>
#include <random>
#include <unistd.h>

namespace {

constexpr int kKills = 1000;
// Longer than one write with its two syncs takes here, so that kills land before,
// inside and after the writes.
constexpr int kMaxDelayUs = 4000;

int Temporaries(const std::string& directory)
{
    int count = 0;
    DIR* folder = opendir(directory.c_str());
    if (!folder)
        return -1;
    while (const dirent* entry = readdir(folder))
        count += std::string(entry->d_name).starts_with(".vemtix-profile-");
    closedir(folder);
    return count;
}

} // namespace

TEST(ProfileWriteKilled, LeavesTheOldFileOrTheNewOneAndNoTemporariesPileUp)
{
    TempDir dir;
    const std::string windows = dir.File("windows");
    const std::string file = windows + "/Vemtix.INI";
    SetWindowsDirectory(windows);
    // Values long enough that a write takes more than one system call, and lines
    // of other sections that every write keeps.
    const std::string before(6000, 'a');
    const std::string after(9000, 'b');
    ASSERT_TRUE(WritePrivateProfileString("Other", "Key", "kept", "Vemtix.INI"));
    ASSERT_TRUE(WritePrivateProfileString("CapiInfo", "InitString", after.c_str(), "Vemtix.INI"));
    const std::string afterText = ReadFileText(file);
    ASSERT_TRUE(WritePrivateProfileString("CapiInfo", "InitString", before.c_str(), "Vemtix.INI"));
    const std::string beforeText = ReadFileText(file);

    const unsigned seed = std::random_device()();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> delayUs(0, kMaxDelayUs);
    int changes = 0;
    int leftTemporaries = 0;
    std::string last = beforeText;
    for (int kill = 0; kill < kKills; ++kill) {
        int out[2];
        ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
        const pid_t writer = SpawnChild(PROFILE_WRITER_PATH, {windows, after, before}, out[1], -1);
        close(out[1]);
        ASSERT_GT(writer, 0);
        char started = 0;
        const bool began = read(out[0], &started, 1) == 1;
        close(out[0]);
        usleep(static_cast<useconds_t>(delayUs(random)));
        ::kill(writer, SIGKILL);
        ReapChild(writer, 5000);
        ASSERT_TRUE(began) << "kill " << kill;

        const std::string text = ReadFileText(file);
        ASSERT_TRUE(text == beforeText || text == afterText)
            << "kill " << kill << ": " << text.size() << " bytes, neither the old file nor the new one";
        changes += text != last;
        last = text;
        // One writer's leftover at most: the next writer clears it.
        const int temporaries = Temporaries(windows);
        ASSERT_LE(temporaries, 1) << "kill " << kill;
        leftTemporaries += temporaries;
    }
    // The kills landed in every part of the writes: some changed the file, some left
    // a temporary file behind.
    EXPECT_GT(changes, 0);
    EXPECT_GT(leftTemporaries, 0);
    ASSERT_TRUE(WritePrivateProfileString("CapiInfo", "InitString", "ATZ", "Vemtix.INI"));
    EXPECT_EQ(Temporaries(windows), 0);
    std::cout << kKills << " writers killed: " << changes << " changes of the file, " << leftTemporaries
              << " temporary files left and cleared by the next writer, nothing broken\n";
}
