#include "serial/Identification.h"

#include "platform/Comm.h"
#include "platform/TestClock.h"
#include "tests/support/CaseName.h"
#include "tests/support/PtyPair.h"

#include <gtest/gtest.h>

struct IdentificationCase {
    const char* name;
    std::string answer;
    std::string shown;
};

void PrintTo(const IdentificationCase& row, std::ostream* out) { *out << testing::PrintToString(row.answer); }

class IdentificationTest : public testing::TestWithParam<IdentificationCase> {};

const std::string kLongest = [] {
    std::string text;
    for (int i = 0; i < 75; ++i)
        text += static_cast<char>('0' + i);
    return text;
}();

TEST_P(IdentificationTest, ShowsTheAnswerWithoutEchoAndResult)
{
    const std::string& answer = GetParam().answer;
    EXPECT_EQ(IdentificationText(reinterpret_cast<const BYTE*>(answer.data()),
                                 static_cast<int>(answer.size())),
              GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Answers, IdentificationTest, testing::Values(
    // "ATI1" CR CR LF "V1" CR LF CR LF "OK" CR LF
    IdentificationCase{"ResultLineCut", "ATI1\r\r\nV1\r\n\r\nOK\r\n", "V1\\\\\\\\"},
    IdentificationCase{"EndsAfterItsEcho", "ATI1\r", ""},
    IdentificationCase{"ShorterThanTheEcho", "ATI", ""},
    IdentificationCase{"Empty", "", ""},
    IdentificationCase{"FourCharactersStayWhole", "ATI1\r\r\nABCD", "ABCD"},
    IdentificationCase{"FiveLoseTheLastFour", "ATI1\r\r\nABCDE", "A"},
    IdentificationCase{"ANulEndsIt", std::string("ATI1\r\nV2\0junk\r\n", 15), "V2"},
    // The longest answer the line reads, 80 bytes: the 75 after the echo, less the
    // last four, fit the status bar.
    IdentificationCase{"Longest", "ATI1\r" + kLongest, kLongest.substr(0, 71)}), CaseName());

// An answer longer than the read: the identification comes from its first 80 bytes,
// and the rest waits in the port for the next reader.
TEST(ReadIdentification, TakesTheFirst80BytesOfALongerAnswer)
{
    PtyPair adapter;
    SetCommPortDevice(2, adapter.DevicePath());
    const std::int16_t id = OpenComm("COM2", 1024, 1024);
    ASSERT_GE(id, 0);
    std::string identification;
    for (int i = 0; i < 90; ++i)
        identification += static_cast<char>('A' + i % 26);
    const std::string answer = "ATI1\r\r\n" + identification;
    ASSERT_TRUE(adapter.Write(answer));
    // The whole answer is in the port before the read looks.
    ASSERT_TRUE(adapter.WaitForDeviceInput(answer.size()));

    TestClock clock;
    std::string shown;
    EXPECT_EQ(ReadIdentification(id, shown), 1);
    // 80 bytes, less the echo, the line end and the last four.
    EXPECT_EQ(shown, identification.substr(0, 80 - 7 - 4));
    BYTE rest[64] = {};
    EXPECT_EQ(ReadComm(id, rest, sizeof rest), static_cast<std::int16_t>(answer.size() - 80));
    EXPECT_EQ(adapter.Read(5), "ATI1\r");
    CloseComm(id);
}
