// The buffered text file: bytes on disk, text-mode line ends, and errors that
// neither lose nor repeat buffered bytes.
#include "framework/CStdioFile.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr UINT kCreateText = CStdioFile::modeCreate | CStdioFile::modeWrite | CStdioFile::typeText;

std::string fullDevicePath(const TempDir& dir)
{
    const std::string link = dir.File("full.log");
    EXPECT_EQ(symlink("/dev/full", link.c_str()), 0) << link;
    return link;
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
    const std::string path = fullDevicePath(dir);
    CStdioFile file;
    ASSERT_TRUE(file.Open(path.c_str(), kCreateText));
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
    ASSERT_TRUE(file.Open(fullDevicePath(dir).c_str(), kCreateText));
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
    ASSERT_TRUE(file.Open(fullDevicePath(dir).c_str(), kCreateText));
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
