/*
 * Sends bytes through a transcript in both directions and reads the file back to show that nothing
 * is lost or reordered, then pins the escaped form on its own.
 */
#include "adapter/Transcript.h"

#include "tests/support/TempDir.h"
#include "tests/support/Transcript.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

TEST(Transcript, EveryByteComesBackInOrder)
{
    std::string all;
    for (int c = 0; c < 256; ++c)
        all += static_cast<char>(c);
    TempDir dir;
    {
        // The inner scope ends the transcript before its file is read.
        Transcript transcript;
        std::string error;
        ASSERT_TRUE(transcript.Open(dir.File("t"), error));
        transcript.Received(all);
        transcript.Sent("AT\r\r\nOK\r\n");
        // Four characters, not one byte: the backslash itself must be escaped, or this would read
        // back as the letter A.
        transcript.Received("\\x41");
        transcript.Sent("\xff");
    }
    EXPECT_EQ(TranscriptReceived(dir.File("t")), all + "\\x41");
    EXPECT_EQ(TranscriptSent(dir.File("t")), "AT\r\r\nOK\r\n\xff");
    EXPECT_EQ(ReadFileText(dir.File("t")).substr(0, 2), "< ");
    // It holds the subscriber numbers that crossed the line.
    struct stat info {};
    ASSERT_EQ(stat(dir.File("t").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(Transcript, EscapesAreReadable)
{
    EXPECT_EQ(Transcript::Escape("AT\r\n\\\x01\x7f\xff ok"), "AT\\r\\n\\\\\\x01\\x7F\\xFF ok");
}

} // namespace
