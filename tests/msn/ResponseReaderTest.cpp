// The reader of the adapter's answers over scripted bytes on the test clock: how
// bytes become lines, and the wait for a command's final result.
#include "msn/ResponseReader.h"
#include "msn/MsnPort.h"

#include "platform/MessageBox.h"
#include "platform/TestClock.h"
#include "tests/support/CaseName.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// Bytes that arrive at given times, in ms after the script was made.
class ScriptedBytes : public ByteSource {
public:
    // All bytes of one entry arrive at the same moment. Entries must stand in rising order of
    // time, because ReadByte looks only at the next byte: one due later would hold back those
    // behind it.
    struct Arrival {
        DWORD at;
        std::string bytes;
    };

    ScriptedBytes(TestClock& clock, const std::vector<Arrival>& arrivals) : m_clock(clock), m_start(clock.Now())
    {
        for (const Arrival& arrival : arrivals)
            for (char byte : arrival.bytes)
                m_bytes.push_back({arrival.at, static_cast<BYTE>(byte)});
    }

    // Reading takes no time on the clock. False means either that the script is used up or that
    // the next byte is not due yet; Left tells the two apart.
    bool ReadByte(BYTE& byte) override
    {
        if (m_next == m_bytes.size() || elapsed() < m_bytes[m_next].at)
            return false;
        byte = m_bytes[m_next++].byte;
        return true;
    }

    void WaitForByte(DWORD noted, DWORD ms) override
    {
        // Expects a next byte that is not yet due, as after a failed ReadByte, since the
        // differences are unsigned. With noted at 0 and ms at 2000, a byte at 1999 ends the wait
        // at 1999; one at 2000 does not come first, and the wait ends at its limit, when that byte
        // is just due.
        const bool arrivesFirst = m_next < m_bytes.size() &&
                                  m_bytes[m_next].at - elapsed() < ms - static_cast<DWORD>(m_clock.Now() - noted);
        if (arrivesFirst)
            m_clock.SleepUntil(m_start, m_bytes[m_next].at);
        else
            m_clock.SleepUntil(noted, ms);
    }

    std::size_t Left() const { return m_bytes.size() - m_next; }
    DWORD Elapsed() const { return static_cast<DWORD>(m_clock.Now() - m_start); }

private:
    struct Byte {
        DWORD at;
        BYTE byte;
    };
    DWORD elapsed() const { return Elapsed(); }

    TestClock& m_clock;
    DWORD m_start;
    std::vector<Byte> m_bytes;
    std::size_t m_next = 0;
};

struct Taken {
    int result;
    std::string line;
    DWORD at;  // ms after the start, when the call returned
    bool operator==(const Taken&) const = default;
};

void PrintTo(const Taken& taken, std::ostream* out)
{
    *out << "{" << taken.result << ", \"";
    for (unsigned char c : taken.line)
        *out << (c < 0x20 ? "\\x" + std::to_string(c) : std::string(1, static_cast<char>(c)));
    *out << "\", " << taken.at << " ms}";
}

struct LineCase {
    const char* name;
    std::vector<ScriptedBytes::Arrival> script;
    std::vector<Taken> expected;  // one per call, until the script is used up
};

void PrintTo(const LineCase& row, std::ostream* out) { *out << row.name; }

const std::string k150(150, 'a');

// An adapter that sends without end: one byte every 10 ms, no line end.
std::vector<ScriptedBytes::Arrival> Babble(int bytes)
{
    std::vector<ScriptedBytes::Arrival> arrivals;
    for (int i = 0; i < bytes; ++i)
        arrivals.push_back({static_cast<DWORD>(10 * i), "a"});
    return arrivals;
}
const std::string k99(99, 'a');

class ResponseLines : public testing::TestWithParam<LineCase> {};

} // namespace

TEST_P(ResponseLines, SplitTheBytesAsTheAdapterSentThem)
{
    TestClock clock(0xFFFFFFFFu - 1000);  // the count wraps during the longer cases
    ScriptedBytes source(clock, GetParam().script);
    std::vector<Taken> taken;
    // The loop ends once the script's last byte is taken; the bound of 20 calls stops a reader
    // that takes no bytes from looping for ever.
    while (source.Left() > 0 && taken.size() < 20) {
        char line[kResponseLineSize] = "untouched";
        const int result = GetResponseLine(source, line);
        taken.push_back({result, line, source.Elapsed()});
        // Only a call that found no byte needs the clock moved, or the next call would find the
        // same. With the first byte at 30 ms, the wait jumps from 0 to 30. An empty line returns 0
        // too, but it has used up a byte and overwritten the buffer.
        if (result == 0 && std::string(line) == "untouched")
            source.WaitForByte(clock.Now(), 10000);
    }
    EXPECT_EQ(taken, GetParam().expected);
}

// A text line without a line end returns 2000 ms after its last kept byte: an "h" at 5 ms gives
// 2005, and the babble's byte at 2990 gives 4990. Bytes at 0, 1999 and 3998 leave gaps of 1999 ms
// and stay one line, while 0 and 2001 make two. In the escapes, h, H and x are no hex digits, so
// \x10 is one byte.
INSTANTIATE_TEST_SUITE_P(Answers, ResponseLines, testing::Values(
    LineCase{"LineEndsAtLineStartsYieldNothing", {{0, "\r\nOK\r\n"}},
             {{0, "", 0}, {0, "", 0}, {1, "OK", 0}, {0, "", 0}}},
    LineCase{"AnEchoIsALineOfItsOwn", {{0, "AT\r\r\nOK\r\n"}},
             {{1, "AT", 0}, {0, "", 0}, {0, "", 0}, {1, "OK", 0}, {0, "", 0}}},
    LineCase{"DleAndLowerH", {{0, "\x10hOK\r"}}, {{1, "\x10h", 0}, {1, "OK", 0}}},
    LineCase{"DleAndUpperH", {{0, "\x10H"}}, {{1, "\x10H", 0}}},
    LineCase{"DleAndAnotherByteGiveAnEmptyLine", {{0, "\x10x\r"}}, {{1, "", 0}, {0, "", 0}}},
    LineCase{"DleWithNothingAfterItGivesAnEmptyLine", {{0, "\x10"}, {5, "h"}},
             {{1, "", 0}, {0, "untouched", 0}, {1, "h", 2005}}},
    LineCase{"OnlyTheFirstByteIsTestedForDle", {{0, "A\x10h\r"}}, {{1, "A\x10h", 0}}},
    LineCase{"NoByteLeavesTheBufferUntouched", {{30, "OK\r"}}, {{0, "untouched", 0}, {1, "OK", 30}}},
    LineCase{"APauseOf2000msEndsALine", {{0, "OK"}}, {{1, "OK", 2000}}},
    LineCase{"EachByteTimesThePauseAnew", {{0, "O"}, {1999, "K"}, {3998, "\r"}}, {{1, "OK", 3998}}},
    LineCase{"ALongerPauseSplitsTheLine", {{0, "AB"}, {2001, "CD\n"}}, {{1, "AB", 2000}, {0, "untouched", 2000}, {1, "CD", 2001}}},
    LineCase{"ALongLineKeeps99BytesAndDropsTheRestUpToItsEnd", {{0, k150 + "\rOK\r"}},
             {{1, k99, 0}, {1, "OK", 0}}},
    // The 99th byte came at 980 ms; the byte at 2980 ms ends the line, the next one
    // begins another.
    LineCase{"AnEndlessLineEnds2000msAfterItFilledTheBuffer", Babble(300),
             {{1, k99, 2980}, {0, "untouched", 2980}, {1, "a", 4990}}},
    // A byte dropped just before the 2000 ms are up times no pause of its own.
    LineCase{"ADroppedByteDoesNotProlongTheLine", {{0, k150.substr(0, 100)}, {1999, "b"}, {3000, "\r"}},
             {{1, k99, 2000}, {0, "untouched", 2000}, {0, "", 3000}}}), CaseName());

namespace {

struct OkCase {
    const char* name;
    DWORD start;
    std::vector<ScriptedBytes::Arrival> script;
    int result;
    std::vector<std::string> boxes;
    DWORD took;
};

void PrintTo(const OkCase& row, std::ostream* out) { *out << row.name; }

class OkResponse : public testing::TestWithParam<OkCase> {};

const char* const kTimeout = " GetOkResponse GetTickCount Timeout !";
const char* const kError = " GetOkResponse ERROR!";

} // namespace

TEST_P(OkResponse, WaitsForTheFinalResult)
{
    TestClock clock(GetParam().start);
    ScriptedBytes source(clock, GetParam().script);
    MessageBoxCapture boxes;
    EXPECT_EQ(GetOkResponse(source, ModemReport{7, "Caption"}), GetParam().result);
    EXPECT_EQ(boxes.Texts(), GetParam().boxes);
    EXPECT_EQ(source.Elapsed(), GetParam().took);
    for (const MessageBoxRecord& box : boxes.Boxes()) {
        EXPECT_EQ(box.owner, 7);
        EXPECT_EQ(box.caption, "Caption");
        EXPECT_EQ(box.type, MB_OK);
    }
}

// The 2000 ms run from the call, not from the last line: "ok" at 0 ms still times out at 2000.
// They limit when a line may begin, not when it ends: an OK begun at 1900 is ended by its pause at
// 3900 and counts. The babble's first line comes back at 2980, past the limit and without OK, so
// no second line is read.
INSTANTIATE_TEST_SUITE_P(Answers, OkResponse, testing::Values(
    OkCase{"OkAfterLineEnds", 0, {{0, "\r\nOK\r\n"}}, 1, {}, 0},
    OkCase{"AnEchoIsPassedOver", 0, {{0, "AT\r"}, {40, "\r\nOK\r\n"}}, 1, {}, 40},
    OkCase{"LowerCaseOkIsNoResult", 0, {{0, "ok\r\nOk\r\n"}}, 0, {kTimeout}, 2000},
    OkCase{"ADleLineIsNoResult", 0, {{0, "\x10h"}}, 0, {kTimeout}, 2000},
    OkCase{"Error", 100, {{10, "\r\nERROR\r\n"}}, 0, {kError}, 10},
    OkCase{"OkWinsOverError", 0, {{0, "ERROR OK\r"}}, 1, {}, 0},
    OkCase{"OkSearchedAnywhereInTheLine", 0, {{0, "xxOKxx\r"}}, 1, {}, 0},
    OkCase{"ALineBegunInTimeIsReadPastTheLimit", 0, {{1900, "OK"}}, 1, {}, 3900},
    OkCase{"ALineBegunTooLateIsNotRead", 0, {{2000, "OK\r"}}, 0, {kTimeout}, 2000},
    OkCase{"SilenceAcrossTheWrapOfTheCount", 0xFFFFFFFFu - 500, {}, 0, {kTimeout}, 2000},
    OkCase{"AnAdapterSendingWithoutEndStillTimesOut", 0, Babble(600), 0, {kTimeout}, 2980}), CaseName());

namespace {

// Entry n holds 10 + n, and the padding goes only between entries. Ten entries of six bytes and
// nine gaps of 20 blanks make 240 bytes.
std::string tenOnOneLine(const std::string& padding)
{
    std::string line;
    for (int n = 0; n < 10; ++n)
        line += (n ? padding : "") + std::to_string(n) + ".(" + std::to_string(10 + n) + ")";
    return line;
}

} // namespace

// The table's own reading keeps its lines whole: an entry beyond the 99th byte is
// read, and one beyond what can be kept is never taken as empty.
TEST(PhoneResponse, AnEntryPastThe99thByteIsReadAndOnePastTheKeptBytesTakesNothing)
{
    TestClock clock;
    // Entry n begins at offset 26 * n here, so entries 4 to 9, from offset 104 on, lie wholly
    // beyond the 99th byte.
    const std::string wide = tenOnOneLine(std::string(20, ' '));
    ASSERT_GT(wide.size(), 99u);
    ScriptedBytes longLine(clock, {{0, "AT&Z?\r\r\nSubscriber numbers:\r\n" + wide + "\r\n\r\nOK\r\n"}});
    MsnNumbers numbers;
    MsnAnswer answer;
    EXPECT_EQ(ReadPhoneResponse(longLine, numbers, &answer), 1);
    EXPECT_EQ(numbers, (MsnNumbers{"10", "11", "12", "13", "14", "15", "16", "17", "18", "19"}));
    EXPECT_TRUE(AllRead(answer.read));

    // Rounding down loses at most 8 bytes over the nine gaps, and the 60 bytes of the entries more
    // than make up for it.
    const std::string tooWide = tenOnOneLine(std::string(kWholeLineSize / 9, ' '));
    ASSERT_GT(tooWide.size(), kWholeLineSize);
    ScriptedBytes cutLine(clock, {{0, "Subscriber numbers:\r\n" + tooWide + "\r\n8.(18) 9.(19)\r\nOK\r\n"}});
    // The first answer's numbers must go, or the last check could not show that the cut answer
    // stored nothing. Even entries 8 and 9, which follow whole on a line of their own, are not
    // taken.
    numbers = {};
    EXPECT_EQ(ReadPhoneResponse(cutLine, numbers, &answer), 0);
    EXPECT_TRUE(answer.cut);
    EXPECT_EQ(numbers, MsnNumbers{});
}
