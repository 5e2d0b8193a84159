// Settings writes killed with SIGKILL at random moments: the file always reads as it
// was before the write or as after it, never a part of either, never a mix of the
// keys of one batch and never empty, and the temporary files of killed writers do
// not pile up.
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

struct KillResult {
    int changes = 0;
    int leftTemporaries = 0;
};

// Starts the writer `kills` times with `mode` and the two values, kills it after a
// random delay and checks the file each time against the two texts it may hold.
KillResult KillWriters(const std::string& windows, const std::string& mode, const std::string& before,
                       const std::string& after, const std::string& beforeText, const std::string& afterText,
                       int kills)
{
    const std::string file = windows + "/Vemtix.INI";
    const unsigned seed = std::random_device()();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> delayUs(0, kMaxDelayUs);
    KillResult result;
    std::string last = beforeText;
    for (int kill = 0; kill < kills; ++kill) {
        int out[2];
        EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
        const pid_t writer = SpawnChild(PROFILE_WRITER_PATH, {windows, mode, after, before}, out[1], -1);
        close(out[1]);
        char started = 0;
        const bool began = writer > 0 && read(out[0], &started, 1) == 1;
        close(out[0]);
        usleep(static_cast<useconds_t>(delayUs(random)));
        if (writer > 0) {
            ::kill(writer, SIGKILL);
            ReapChild(writer, 5000);
        }
        if (!began) {
            ADD_FAILURE() << "kill " << kill << ": the writer did not start";
            return result;
        }

        const std::string text = ReadFileText(file);
        if (text != beforeText && text != afterText) {
            ADD_FAILURE() << "kill " << kill << ": " << text.size()
                          << " bytes, neither the old file nor the new one:\n" << text.substr(0, 200);
            return result;
        }
        result.changes += text != last;
        last = text;
        // One writer's leftover at most: the next writer clears it.
        const int temporaries = Temporaries(windows);
        if (temporaries > 1) {
            ADD_FAILURE() << "kill " << kill << ": " << temporaries << " temporary files";
            return result;
        }
        result.leftTemporaries += temporaries;
    }
    return result;
}

class ProfileWriteKilled : public testing::Test {
protected:
    void SetUp() override { SetWindowsDirectory(windows); }

    TempDir dir;
    const std::string windows = dir.File("windows");
    const std::string file = windows + "/Vemtix.INI";
};

} // namespace

TEST_F(ProfileWriteKilled, LeavesTheOldFileOrTheNewOneAndNoTemporariesPileUp)
{
    constexpr int kKills = 1000;
    // Values long enough that a write takes more than one system call, and lines
    // of other sections that every write keeps.
    const std::string before(6000, 'a');
    const std::string after(9000, 'b');
    ASSERT_TRUE(WritePrivateProfileString("Other", "Key", "kept", "Vemtix.INI"));
    ASSERT_TRUE(WritePrivateProfileString("CapiInfo", "InitString", after.c_str(), "Vemtix.INI"));
    const std::string afterText = ReadFileText(file);
    ASSERT_TRUE(WritePrivateProfileString("CapiInfo", "InitString", before.c_str(), "Vemtix.INI"));
    const std::string beforeText = ReadFileText(file);

    const KillResult result = KillWriters(windows, "key", before, after, beforeText, afterText, kKills);
    // The kills landed in every part of the writes: some changed the file, some left
    // a temporary file behind.
    EXPECT_GT(result.changes, 0);
    EXPECT_GT(result.leftTemporaries, 0);
    ASSERT_TRUE(WritePrivateProfileString("CapiInfo", "InitString", "ATZ", "Vemtix.INI"));
    EXPECT_EQ(Temporaries(windows), 0);
    std::cout << kKills << " writers killed: " << result.changes << " changes of the file, "
              << result.leftTemporaries << " temporary files left and cleared by the next writer, nothing broken\n";
}

// Save Settings' four keys: a writer that replaced the file once per key was seen to
// leave the port new and the initialisation string old.
TEST_F(ProfileWriteKilled, NeverLeavesAMixOfTheKeysOfOneBatch)
{
    // A writer of one replace per key left a mix after about one kill in three.
    constexpr int kKills = 100;
    const auto keys = [](const char* value) {
        return std::vector<ProfileEdit>{{"CapiInfo", "ComId", value},
                                        {"CapiInfo", "BaudRate", value},
                                        {"CapiInfo", "LogOrNot", value},
                                        {"CapiInfo", "InitString", value}};
    };
    ASSERT_TRUE(WritePrivateProfileEdits(keys("2"), "Vemtix.INI"));
    const std::string afterText = ReadFileText(file);
    ASSERT_TRUE(WritePrivateProfileEdits(keys("1"), "Vemtix.INI"));
    const std::string beforeText = ReadFileText(file);
    ASSERT_EQ(beforeText, "[CapiInfo]\nComId=1\nBaudRate=1\nLogOrNot=1\nInitString=1\n");

    const KillResult result = KillWriters(windows, "settings", "1", "2", beforeText, afterText, kKills);
    EXPECT_GT(result.changes, 0);
    std::cout << kKills << " batch writers killed: " << result.changes << " changes of the file, never a mix\n";
}
