#include "serial/Identification.h"
#include "tests/support/CaseName.h"

#include <gtest/gtest.h>

struct IdentificationCase {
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
    IdentificationCase{"ATI1\r\r\nV1\r\n\r\nOK\r\n", "V1\\\\\\\\"},
    IdentificationCase{"ATI1\r", ""},                  // ends after its echo
    IdentificationCase{"ATI", ""},
    IdentificationCase{"", ""},
    IdentificationCase{"ATI1\r\r\nABCD", "ABCD"},      // four characters stay whole
    IdentificationCase{"ATI1\r\r\nABCDE", "A"},
    IdentificationCase{std::string("ATI1\r\nV2\0junk\r\n", 15), "V2"},  // a NUL ends it
    // The longest answer the line reads, 80 bytes: the 75 after the echo, less the
    // last four, fit the status bar.
    IdentificationCase{"ATI1\r" + kLongest, kLongest.substr(0, 71)}), CaseName());
