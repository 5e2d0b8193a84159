// The number record: what the dialog and vemtix-msn keep of each adapter's numbers,
// read back by device, and every file in its place that it must not trust or touch.
#include "msn/NumberRecord.h"

#include "platform/Directories.h"
#include "tests/support/CaseName.h"
#include "tests/support/TempDir.h"

#include <gmock/gmock.h>

#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

using testing::HasSubstr;

namespace {

constexpr uid_t kNobody = 65534;
constexpr const char* kDevice = "/dev/serial/by-id/usb-TA-one";
constexpr const char* kOther = "/dev/ttyUSB1";

KnownNumbers Numbers(const std::map<int, std::string>& known)
{
    KnownNumbers numbers;
    for (const auto& [n, number] : known) {
        numbers.numbers[n] = number;
        numbers.known[n] = true;
    }
    return numbers;
}

// "3=5553 5=" : the known entries in order.
std::string Show(const KnownNumbers& numbers)
{
    std::string text;
    for (int n = 0; n < kMsnCount; ++n)
        if (numbers.known[n])
            text += (text.empty() ? "" : " ") + std::to_string(n) + "=" + numbers.numbers[n];
    return text;
}

class NumberRecordTest : public testing::Test {
protected:
    NumberRecordTest() : saved(GetWindowsDirectory())
    {
        SetWindowsDirectory(dir.File("windows"));
        ForgetRememberedNumbers();
    }
    ~NumberRecordTest() override
    {
        chmod(dir.File("windows").c_str(), 0700);
        ForgetRememberedNumbers();
        SetWindowsDirectory(saved);
    }

    std::string Recorded(const std::string& device = kDevice)
    {
        return Show(RecordedNumbers(device, warning));
    }
    bool Record(const std::string& device, const KnownNumbers& numbers) { return RecordNumbers(device, numbers, why); }
    std::string Path() const { return dir.File("windows/Vemtix.MSN"); }
    void Plant(const std::string& text)
    {
        MakeDirectories(dir.File("windows"));
        std::ofstream(Path(), std::ios::binary) << text;
        chmod(Path().c_str(), 0600);
    }

    TempDir dir;
    std::string saved;
    std::string warning;
    std::string why;
};

} // namespace

TEST_F(NumberRecordTest, KeepsTheKnownNumbersOfEachDeviceAndLeavesTheOthersUnknown)
{
    EXPECT_EQ(Recorded(), "");
    EXPECT_EQ(warning, "");
    ASSERT_TRUE(Record(kDevice, Numbers({{0, "5551230"}, {3, "5553"}, {5, ""}})));
    ASSERT_TRUE(Record(kOther, Numbers({{3, "777"}})));
    EXPECT_EQ(why, "");
    ForgetRememberedNumbers();
    EXPECT_EQ(Recorded(), "0=5551230 3=5553 5=");
    EXPECT_EQ(Recorded(kOther), "3=777");
    // Another device, the same COM name mapped elsewhere: nothing known.
    EXPECT_EQ(Recorded("/dev/ttyS0"), "");
    EXPECT_EQ(warning, "");
    EXPECT_EQ(ReadFileText(Path()), "vemtix number record 1\n"
                                    "[/dev/serial/by-id/usb-TA-one]\n0=5551230\n3=5553\n5=\n"
                                    "[/dev/ttyUSB1]\n3=777\n");
    struct stat info {};
    ASSERT_EQ(stat(Path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST_F(NumberRecordTest, ARecordReplacesTheDevicesLastOneWhole)
{
    ASSERT_TRUE(Record(kDevice, Numbers({{0, "1"}, {3, "5553"}})));
    ASSERT_TRUE(Record(kDevice, Numbers({{3, "6663"}})));
    EXPECT_EQ(Recorded(), "3=6663");
}

TEST_F(NumberRecordTest, KeepsTheAdaptersRecordedLastUpToItsBound)
{
    for (std::size_t i = 0; i <= kRecordedAdapterMax; ++i)
        ASSERT_TRUE(Record("/dev/ttyUSB" + std::to_string(i), Numbers({{1, std::to_string(i)}})));
    // The first again is the one recorded last now.
    ASSERT_TRUE(Record("/dev/ttyUSB1", Numbers({{1, "again"}})));
    ASSERT_TRUE(Record("/dev/ttyUSB99", Numbers({{1, "99"}})));
    EXPECT_EQ(Recorded("/dev/ttyUSB0"), "");
    EXPECT_EQ(Recorded("/dev/ttyUSB2"), "");
    EXPECT_EQ(Recorded("/dev/ttyUSB1"), "1=again");
    EXPECT_EQ(Recorded("/dev/ttyUSB3"), "1=3");
    EXPECT_EQ(Recorded("/dev/ttyUSB99"), "1=99");
}

TEST_F(NumberRecordTest, ANumberNoAdapterTakesBackIsKeptAsUnknown)
{
    ASSERT_TRUE(Record(kDevice, Numbers({{1, std::string(kRecordedNumberMax + 1, '5')}, {2, "55(5"}, {3, "5\r5"},
                                         {4, std::string(kRecordedNumberMax, '4')}})));
    EXPECT_EQ(Recorded(), "4=" + std::string(kRecordedNumberMax, '4'));
}

TEST_F(NumberRecordTest, NothingIsRecordedForAComNameWithoutADevice)
{
    EXPECT_TRUE(Record("", Numbers({{1, "5551"}})));
    EXPECT_NE(access(Path().c_str(), F_OK), 0);
    EXPECT_EQ(Recorded(""), "");
}

namespace {

struct GarbageRow {
    const char* name;
    std::string text;
    const char* reason;
};

void PrintTo(const GarbageRow& row, std::ostream* out)
{
    *out << row.name;
}

const std::string kHead = "vemtix number record 1\n[/dev/serial/by-id/usb-TA-one]\n";

const GarbageRow kGarbage[] = {
    {"Empty", "", "the file is empty"},
    {"AnotherFirstLine", "vemtix number record 2\n[/dev/ttyS0]\n3=5553\n", "line 1 is not"},
    {"AProfileFile", "[CapiInfo]\nComId=1\n", "line 1 is not"},
    {"NoLastLineEnd", kHead + "3=5553", "line 3 does not end"},
    {"ANumberBeforeAnyDevice", "vemtix number record 1\n3=5553\n", "line 2 has a number before any device"},
    {"ANumberTwice", kHead + "3=5553\n3=5554\n", "line 4 gives number 3 a second time"},
    {"ADeviceTwice", kHead + "3=5553\n[/dev/serial/by-id/usb-TA-one]\n", "line 4 names a device a second time"},
    {"ARelativeDevice", "vemtix number record 1\n[ttyS0]\n", "line 2 names no device path"},
    {"AControlByteInTheDevice", "vemtix number record 1\n[/dev/tty\x1bS0]\n", "line 2 names no device path"},
    {"ANumberWithAParenthesis", kHead + "3=55(3\n", "line 3 holds a number no adapter takes"},
    {"ANumberWithANul", kHead + std::string("3=55\0" "3\n", 7), "line 3 holds a number no adapter takes"},
    {"ATooLongNumber", kHead + "3=" + std::string(kRecordedNumberMax + 1, '5') + "\n", "line 3 holds a number"},
    {"ACarriageReturn", kHead + "3=5553\r\n", "line 3 holds a number no adapter takes"},
    {"ALineOfNeither", kHead + "msn 3 5553\n", "line 3 is neither [device] nor n=number"},
    {"ATenthNumber", kHead + "10=5553\n", "line 3 is neither"},
    {"Huge", kHead + std::string(70000, '#') + "\n", "larger than a record can be"},
};

class GarbageTest : public NumberRecordTest, public testing::WithParamInterface<GarbageRow> {};

} // namespace

// Nothing of a file that is no record is taken, not even its lines that look
// right; writing the next record replaces it.
TEST_P(GarbageTest, IsIgnoredWithWhyAndReplacedByTheNextRecord)
{
    Plant(GetParam().text);
    EXPECT_EQ(Recorded(), "");
    EXPECT_THAT(warning, HasSubstr("the number record " + Path() + " is ignored: "));
    EXPECT_THAT(warning, HasSubstr(GetParam().reason));
    ASSERT_TRUE(Record(kDevice, Numbers({{3, "5553"}})));
    EXPECT_THAT(why, HasSubstr("is ignored"));
    EXPECT_THAT(why, HasSubstr("; it is replaced"));
    ForgetRememberedNumbers();
    EXPECT_EQ(Recorded(), "3=5553");
    EXPECT_EQ(warning, "");
}

INSTANTIATE_TEST_SUITE_P(Rows, GarbageTest, testing::ValuesIn(kGarbage), CaseName());

TEST_F(NumberRecordTest, AFileOthersMayWriteIsNotTrustedAndIsReplacedPrivate)
{
    Plant(kHead + "3=5553\n");
    chmod(Path().c_str(), 0620);
    EXPECT_EQ(Recorded(), "");
    EXPECT_THAT(warning, HasSubstr("other users may write it"));
    ASSERT_TRUE(Record(kDevice, Numbers({{3, "6663"}})));
    struct stat info {};
    ASSERT_EQ(stat(Path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST_F(NumberRecordTest, ALinkInItsPlaceIsNeitherFollowedNorReplaced)
{
    const std::string elsewhere = dir.File("elsewhere");
    WriteFileText(elsewhere, kHead + "3=5553\n");
    chmod(elsewhere.c_str(), 0600);
    MakeDirectories(dir.File("windows"));
    ASSERT_EQ(symlink(elsewhere.c_str(), Path().c_str()), 0);
    EXPECT_EQ(Recorded(), "");
    EXPECT_THAT(warning, HasSubstr("symbolic link"));
    EXPECT_FALSE(Record(kDevice, Numbers({{3, "6663"}})));
    EXPECT_THAT(why, HasSubstr("is left alone, as it is a symbolic link"));
    struct stat info {};
    ASSERT_EQ(lstat(Path().c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(ReadFileText(elsewhere), kHead + "3=5553\n");
}

TEST_F(NumberRecordTest, AFolderInItsPlaceIsLeftAlone)
{
    ASSERT_TRUE(MakeDirectories(Path()));
    EXPECT_EQ(Recorded(), "");
    EXPECT_THAT(warning, HasSubstr("not a regular file"));
    EXPECT_FALSE(Record(kDevice, Numbers({{3, "6663"}})));
    struct stat info {};
    ASSERT_EQ(stat(Path().c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
}

TEST_F(NumberRecordTest, AFifoInItsPlaceIsNeitherOpenedNorReplaced)
{
    MakeDirectories(dir.File("windows"));
    ASSERT_EQ(mkfifo(Path().c_str(), 0600), 0);
    EXPECT_EQ(Recorded(), "");
    EXPECT_THAT(warning, HasSubstr("not a regular file"));
    EXPECT_FALSE(Record(kDevice, Numbers({{3, "6663"}})));
    struct stat info {};
    ASSERT_EQ(lstat(Path().c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

TEST_F(NumberRecordTest, AnotherUsersFileIsNeitherTrustedNorReplaced)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a file of another user needs root to make";
    Plant(kHead + "3=5553\n");
    ASSERT_EQ(chown(Path().c_str(), kNobody, kNobody), 0);
    EXPECT_EQ(Recorded(), "");
    EXPECT_THAT(warning, HasSubstr("belongs to another user (65534)"));
    EXPECT_FALSE(Record(kDevice, Numbers({{3, "6663"}})));
    struct stat info {};
    ASSERT_EQ(stat(Path().c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, kNobody);
    EXPECT_EQ(ReadFileText(Path()), kHead + "3=5553\n");
}

// A record that cannot be written is still known to the run that made it.
TEST_F(NumberRecordTest, NumbersThatCouldNotBeWrittenAreKnownForTheRestOfTheRun)
{
    WriteFileText(dir.File("file"), "");
    SetWindowsDirectory(dir.File("file/windows"));
    EXPECT_FALSE(Record(kDevice, Numbers({{3, "6663"}})));
    EXPECT_THAT(why, HasSubstr("cannot make the folder"));
    EXPECT_EQ(Recorded(), "3=6663");
    EXPECT_EQ(warning, "");
    ForgetRememberedNumbers();
    EXPECT_EQ(Recorded(), "");
}

TEST(NumberRecordWrites, AStoredNumberIsKnownAnUnansweredOneUnknownAndTheOthersAsBefore)
{
    const KnownNumbers before = Numbers({{0, "100"}, {1, "101"}, {2, "102"}, {3, "103"}, {4, "104"}, {5, "105"}});
    MsnNumbers written;
    for (int n = 0; n < kMsnCount; ++n)
        written[n] = "new" + std::to_string(n);
    MsnWrites writes{};
    writes[0] = MsnWrite::Stored;
    writes[1] = MsnWrite::Unanswered;
    writes[2] = MsnWrite::Refused;
    writes[3] = MsnWrite::NotWritten;
    writes[4] = MsnWrite::Waiting;
    writes[5] = MsnWrite::Left;
    writes[6] = MsnWrite::Stored;
    EXPECT_EQ(Show(AfterWrites(before, written, writes)), "0=new0 2=102 3=103 5=105 6=new6");
}
