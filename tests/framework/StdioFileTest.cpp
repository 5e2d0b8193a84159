// The buffered text file: bytes on disk, text-mode line ends, and errors that
// neither lose nor repeat buffered bytes.
#include "framework/CStdioFile.h"

#include "platform/DebugOutput.h"
#include "tests/support/CaseName.h"
#include "tests/support/FullDisk.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <csignal>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr UINT kCreateText = CStdioFile::modeCreate | CStdioFile::modeWrite | CStdioFile::typeText;

std::string fullDiskPath(const TempDir& dir)
{
    return dir.File("full.log");
}

} // namespace

TEST(StdioFileTest, TextModeWritesEachLineFeedAsCrLf)
{
    TempDir dir;
    const std::string path = dir.File("Vemtix.LOG");
    WriteFileText(path, "old content that must go");
    CStdioFile file;
    ASSERT_TRUE(file.Open(path.c_str(), kCreateText));
    file.WriteString("abc\n");
    file.WriteString(std::string("\n"));
    file.WriteString("in\nside\n");
    file.WriteString(std::string("nul\0kept\n", 9));
    file.WriteString("");
    EXPECT_EQ(ReadFileText(path), "");  // still in the buffer
    file.Flush();
    EXPECT_EQ(ReadFileText(path), std::string("abc\r\n\r\nin\r\nside\r\nnul\0kept\r\n", 27));
    file.Close();
    EXPECT_FALSE(file.IsOpen());
}

TEST(StdioFileTest, ManyLinesAndLongLinesArriveWholeAndInOrder)
{
    TempDir dir;
    const std::string path = dir.File("big.log");
    std::string expected;
    {
        CStdioFile file;
        ASSERT_TRUE(file.Open(path.c_str(), kCreateText));
        for (int i = 0; i < 3000; ++i) {
            const std::string line = "line " + std::to_string(i) + "\n";
            file.WriteString(line);
            expected += "line " + std::to_string(i) + "\r\n";
        }
        const std::string longLine(3 * CStdioFile::kBufferSize, 'x');
        file.WriteString(longLine + "\n" + longLine + "\n");
        expected += longLine + "\r\n" + longLine + "\r\n";
        file.WriteString("tail\n");
        expected += "tail\r\n";
    }  // closed by the destructor
    EXPECT_EQ(ReadFileText(path), expected);
}

TEST(StdioFileTest, BinaryModeKeepsLineFeeds)
{
    TempDir dir;
    const std::string path = dir.File("raw");
    CStdioFile file;
    ASSERT_TRUE(file.Open(path.c_str(), CStdioFile::modeCreate | CStdioFile::modeWrite | CStdioFile::typeBinary));
    file.WriteString("a\nb\n");
    file.Close();
    EXPECT_EQ(ReadFileText(path), "a\nb\n");
}

TEST(StdioFileTest, FailedOpenFillsTheException)
{
    TempDir dir;
    CStdioFile file;
    CFileException error;
    EXPECT_FALSE(file.Open(dir.File("missing/x.log").c_str(), kCreateText, &error));
    EXPECT_EQ(error.m_cause, CFileException::fileNotFound);
    EXPECT_EQ(error.m_lOsError, ENOENT);
    EXPECT_EQ(error.m_strFileName, dir.File("missing/x.log"));
    EXPECT_FALSE(file.Open(dir.File("absent").c_str(), CStdioFile::modeWrite, &error));  // no modeCreate
    EXPECT_EQ(error.m_cause, CFileException::fileNotFound);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_THROW(file.WriteString("x\n"), CFileException);  // not open
}

TEST(StdioFileTest, FullDiskFailsFlushAndCloseAsDiskFull)
{
    TempDir dir;
    const std::string path = fullDiskPath(dir);
    CStdioFile file;
    ASSERT_TRUE(file.Open(path.c_str(), kCreateText));
    const FullDisk full;
    file.WriteString("buffered\n");  // fits the buffer: no error yet
    try {
        file.Flush();
        FAIL() << "Flush on a full disk succeeded";
    } catch (const CFileException& error) {
        EXPECT_EQ(error.m_cause, CFileException::diskFull);
        EXPECT_EQ(error.m_lOsError, ENOSPC);
        EXPECT_EQ(error.m_strFileName, path);
        EXPECT_EQ(error.GetSystemReason(), "No space left on device");
        EXPECT_NE(error.GetErrorMessage().find(path), std::string::npos);
    }
    // The bytes are still held, so Close fails the same way and leaves the file open.
    EXPECT_THROW(file.Close(), CFileException);
    EXPECT_TRUE(file.IsOpen());
    file.Abort();
    EXPECT_FALSE(file.IsOpen());
}

TEST(StdioFileTest, AWriteThatFillsTheBufferFailsWithoutTakingTheLine)
{
    TempDir dir;
    CStdioFile file;
    ASSERT_TRUE(file.Open(fullDiskPath(dir).c_str(), kCreateText));
    const FullDisk full;
    const std::string line(100, 'y');
    int written = 0;
    try {
        for (; written < 1000; ++written)
            file.WriteString(line + "\n");
    } catch (const CFileException& error) {
        EXPECT_EQ(error.m_cause, CFileException::diskFull);
    }
    // The failing line is the first that did not fit into the 4 KiB buffer.
    EXPECT_EQ(written, static_cast<int>(CStdioFile::kBufferSize / (line.size() + 2)));
    file.Abort();
}

TEST(StdioFileTest, BytesHeldAfterAFailureAreWrittenOnceTheCauseIsGone)
{
    // A file size limit stands in for a disk that fills up and is freed again: the
    // flush writes what fits, fails, and a later flush writes the rest exactly once.
    TempDir dir;
    const std::string path = dir.File("retry.log");
    CStdioFile file;
    ASSERT_TRUE(file.Open(path.c_str(), kCreateText));
    std::string expected;
    for (int i = 0; i < 300; ++i) {
        file.WriteString("entry " + std::to_string(i) + "\n");
        expected += "entry " + std::to_string(i) + "\r\n";
    }
    ASSERT_LT(expected.size(), CStdioFile::kBufferSize);

    struct rlimit saved {};
    getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit small = saved;
    small.rlim_cur = 1000;
    auto* previousHandler = signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    EXPECT_THROW(file.Flush(), CFileException);
    EXPECT_THROW(file.Close(), CFileException);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(ReadFileText(path), expected.substr(0, 1000));

    file.Close();
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(ReadFileText(path), expected);
}

// An ending program reports how many lines it lost: those still in the buffer and
// those whose write was refused before.
TEST(StdioFileTest, UnwrittenLinesCountsTheRefusedLinesToo)
{
    TempDir dir;
    CStdioFile file;
    ASSERT_TRUE(file.Open(fullDiskPath(dir).c_str(), kCreateText));
    const FullDisk full;
    const std::string line(100, 'z');
    std::size_t buffered = 0;
    try {
        for (; buffered < 2 * CStdioFile::kBufferSize; ++buffered)
            file.WriteString(line + "\n");
    } catch (const CFileException&) {
    }
    EXPECT_EQ(file.UnwrittenLines(), buffered + 1);
    EXPECT_THROW(file.WriteString(line + "\n" + line + "\n"), CFileException);
    EXPECT_EQ(file.UnwrittenLines(), buffered + 3);
    file.Abort();
}

TEST(StdioFileTest, ASignalHandlerWritesOutTheRestOfAFailedFlushOnce)
{
    TempDir dir;
    const std::string path = dir.File("kept.log");
    CStdioFile file;
    ASSERT_TRUE(file.Open(path.c_str(), kCreateText));
    std::string expected;
    for (int i = 0; i < 300; ++i) {
        file.WriteString("entry " + std::to_string(i) + "\n");
        expected += "entry " + std::to_string(i) + "\r\n";
    }
    struct rlimit saved {};
    getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit small = saved;
    small.rlim_cur = 1000;
    auto* previousHandler = signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    EXPECT_THROW(file.Flush(), CFileException);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previousHandler);
    ASSERT_EQ(ReadFileText(path).size(), 1000u);

    // Only the file that is kept is written out, and only while it is open.
    CStdioFile::WriteOutKeptFileInSignalHandler();
    EXPECT_EQ(ReadFileText(path).size(), 1000u);
    file.KeepThroughFatalSignals();
    CStdioFile::WriteOutKeptFileInSignalHandler();
    EXPECT_EQ(ReadFileText(path), expected);
    file.Abort();
}

namespace {

// The file that the injected writes below act on, as a signal handler would.
CStdioFile* g_signalled = nullptr;
int g_landings = 0;
bool g_timerWriteOutRefused = false;

// A signal that ends the program lands right after write(2) returned, before the
// buffer's offsets moved on: its write-out must skip what this write put there.
ssize_t writeThenFatalSignal(int fd, const void* data, std::size_t length)
{
    const ssize_t written = ::write(fd, data, length);
    if (g_signalled && g_landings++ == 0)
        CStdioFile::WriteOutKeptFileInSignalHandler();
    return written;
}

// The write-out timer's signal lands in the middle of a member's write.
ssize_t writeThenTimerSignal(int fd, const void* data, std::size_t length)
{
    if (g_signalled && g_landings++ == 0)
        g_timerWriteOutRefused = !g_signalled->WriteOutInTimerSignal();
    return ::write(fd, data, length);
}

ssize_t takesNothingNow(int, const void*, std::size_t)
{
    errno = EAGAIN;
    return -1;
}

// Writes `count` numbered lines; what the file must hold once they are out.
std::string writeEntries(CStdioFile& file, int count)
{
    std::string expected;
    for (int i = 0; i < count; ++i) {
        file.WriteString("entry " + std::to_string(i) + "\n");
        expected += "entry " + std::to_string(i) + "\r\n";
    }
    return expected;
}

class SignalLanding : public testing::Test {
protected:
    ~SignalLanding() override
    {
        CStdioFile::SetWriteFunction(nullptr);
        g_signalled = nullptr;
        g_landings = 0;
        g_timerWriteOutRefused = false;
    }
    TempDir dir;
    const std::string path = dir.File("landing.log");
    CStdioFile file;
};

} // namespace

TEST_F(SignalLanding, TheFatalWriteOutAfterAWriteThatReturnedWritesNoByteTwice)
{
    ASSERT_TRUE(file.Open(path.c_str(), kCreateText));
    file.KeepThroughFatalSignals();
    const std::string expected = writeEntries(file, 200);
    g_signalled = &file;
    CStdioFile::SetWriteFunction(&writeThenFatalSignal);
    file.Flush();
    EXPECT_EQ(g_landings, 1);
    EXPECT_EQ(ReadFileText(path), expected);
    file.Close();
}

TEST_F(SignalLanding, TheTimedWriteOutLeavesAMemberAloneAndTakesTheBytesOffWhenIdle)
{
    ASSERT_TRUE(file.Open(path.c_str(), kCreateText));
    std::string expected = writeEntries(file, 100);
    // Idle: the buffer goes out, and a later flush does not repeat it.
    EXPECT_TRUE(file.WriteOutInTimerSignal());
    EXPECT_EQ(ReadFileText(path), expected);
    EXPECT_FALSE(file.HasUnwritten());
    file.Flush();
    EXPECT_EQ(ReadFileText(path), expected);

    // Inside a member's write: nothing is done, the member finishes alone.
    expected += writeEntries(file, 100);
    g_signalled = &file;
    CStdioFile::SetWriteFunction(&writeThenTimerSignal);
    file.Flush();
    EXPECT_TRUE(g_timerWriteOutRefused);
    EXPECT_EQ(ReadFileText(path), expected);

    // Lines after a timed write-out still fill the buffer to its end before a write.
    CStdioFile::SetWriteFunction(nullptr);
    expected += writeEntries(file, 3000);
    EXPECT_TRUE(file.WriteOutInTimerSignal());
    expected += writeEntries(file, 3000);
    file.Close();
    EXPECT_EQ(ReadFileText(path), expected);
}

TEST_F(SignalLanding, AFileThatTakesNoBytesNowKeepsThemSaysSoOnceAndRefusesWhatDoesNotFit)
{
    ASSERT_TRUE(file.Open(path.c_str(), kCreateText));
    WarningCapture warnings;
    CStdioFile::SetWriteFunction(&takesNothingNow);
    std::string expected = writeEntries(file, 10);
    EXPECT_NO_THROW(file.Flush());
    EXPECT_NO_THROW(file.Flush());
    EXPECT_EQ(warnings.Texts(), std::vector<std::string>{"the file " + path + " takes no bytes for now; up to 64 KB "
                                                         "are kept for it"});
    const std::string line(1000, 'k');
    int taken = 0;
    try {
        for (; taken < 100; ++taken) {
            file.WriteString(line + "\n");
            expected += line + "\r\n";
        }
        FAIL() << "a full buffer took every line";
    } catch (const CFileException& error) {
        EXPECT_EQ(error.m_cause, CFileException::diskFull);
        EXPECT_EQ(error.m_lOsError, EAGAIN);
    }
    EXPECT_LT(taken, 66);
    EXPECT_EQ(ReadFileText(path), "");
    CStdioFile::SetWriteFunction(nullptr);
    file.Close();
    EXPECT_EQ(ReadFileText(path), expected);
}

namespace {

struct HostileCase {
    std::string name;
    // Puts something at `path` in `dir`; the text that must stay where it points.
    std::function<void(const TempDir& dir, const std::string& path)> plant;
    UINT flags;
    int osError;
    bool needsRoot = false;  // to give a file away
};

void PrintTo(const HostileCase& row, std::ostream* out) { *out << row.name; }

class HostileOpen : public testing::TestWithParam<HostileCase> {};

constexpr UINT kLogFlags = kCreateText | CStdioFile::modeOwnerOnly | CStdioFile::modeNoFollow;

// "mode size text" of `path`, to tell that nothing of it changed.
std::string fingerprint(const std::string& path)
{
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0)
        return "missing";
    const std::string text = S_ISREG(info.st_mode) ? ReadFileText(path) : "";
    return std::to_string(info.st_mode) + " " + std::to_string(info.st_size) + " " + text;
}

} // namespace

// Nothing but a regular file of the user's is opened, and nothing is emptied or
// changed before that is known; a FIFO does not keep the open waiting.
TEST_P(HostileOpen, IsRefusedAtOnceAndLeftAsItWas)
{
    const HostileCase& row = GetParam();
    if (row.needsRoot && geteuid() != 0)
        GTEST_SKIP() << "only root gives a file away";
    TempDir dir;
    const std::string path = dir.File("Vemtix.LOG");
    row.plant(dir, path);
    const std::string target = dir.File("target");
    const std::string before = fingerprint(path) + " / " + fingerprint(target);
    CStdioFile file;
    CFileException error;
    EXPECT_FALSE(file.Open(path.c_str(), row.flags, &error));
    EXPECT_EQ(error.m_lOsError, row.osError) << error.GetErrorMessage();
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(fingerprint(path) + " / " + fingerprint(target), before);
}

INSTANTIATE_TEST_SUITE_P(Places, HostileOpen, testing::Values(
    HostileCase{"FifoWithoutAReader", [](const TempDir&, const std::string& path) { mkfifo(path.c_str(), 0600); },
                kLogFlags, EINVAL},
    HostileCase{"Folder", [](const TempDir&, const std::string& path) { mkdir(path.c_str(), 0700); }, kLogFlags,
                EISDIR},
    HostileCase{"Device", [](const TempDir&, const std::string& path) { ASSERT_EQ(symlink("/dev/null", path.c_str()), 0); },
                kCreateText, EINVAL},
    HostileCase{"LinkNotFollowed",
                [](const TempDir& dir, const std::string& path) {
                    WriteFileText(dir.File("target"), "kept\n");
                    ASSERT_EQ(symlink(dir.File("target").c_str(), path.c_str()), 0);
                },
                kLogFlags, ELOOP},
    HostileCase{"AnotherUsersFile",
                [](const TempDir&, const std::string& path) {
                    WriteFileText(path, "theirs\n");
                    chmod(path.c_str(), 0666);
                    EXPECT_EQ(chown(path.c_str(), 65534, 65534), 0);
                },
                kLogFlags, EPERM, true}), CaseName());

TEST(StdioFileTest, AFifoWithAReaderIsRefusedWithoutAByteWritten)
{
    TempDir dir;
    const std::string path = dir.File("Vemtix.LOG");
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    const int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    CStdioFile file;
    CFileException error;
    EXPECT_FALSE(file.Open(path.c_str(), kLogFlags, &error));
    EXPECT_EQ(error.m_lOsError, EINVAL);
    char byte;
    EXPECT_LE(read(reader, &byte, 1), 0);
    close(reader);
}

TEST(StdioFileTest, AnOwnFileIsEmptiedAndMadePrivateOnlyOnceChecked)
{
    TempDir dir;
    const std::string path = dir.File("Vemtix.LOG");
    WriteFileText(path, "the run before\n");
    chmod(path.c_str(), 0644);
    CStdioFile file;
    ASSERT_TRUE(file.Open(path.c_str(), kLogFlags));
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_size, 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}
