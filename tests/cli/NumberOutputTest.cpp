/*
 * Compares the complete output of FormatNumbers for ten numbers, once as tab-separated lines and
 * once as a JSON object, then checks how each form treats bytes that are not plain text.
 */
#include "cli/NumberOutput.h"

#include <gtest/gtest.h>

TEST(NumberOutput, PrintsTenLinesWithEmptyNumbersEndingAtTheTab)
{
    const MsnNumbers numbers{"111", "", "2", "", "", "", "", "", "8888", "9999"};
    EXPECT_EQ(FormatNumbers(numbers, false), "0\t111\n1\t\n2\t2\n3\t\n4\t\n5\t\n6\t\n7\t\n8\t8888\n9\t9999\n");
    EXPECT_EQ(FormatNumbers(numbers, true), "{\"0\": \"111\", \"1\": \"\", \"2\": \"2\", \"3\": \"\", \"4\": \"\", "
                                            "\"5\": \"\", \"6\": \"\", \"7\": \"\", \"8\": \"8888\", \"9\": \"9999\"}\n");
}

// The numbers are what the adapter sent.
TEST(NumberOutput, KeepsTheAdaptersBytesFromTheTerminalAndTheJsonValid)
{
    MsnNumbers numbers;
    numbers[0] = "1\t2\x1b[2J";
    numbers[1] = "a\"b\\c";
    numbers[2] = "\xe9";
    const std::string lines = FormatNumbers(numbers, false);
    // The tab after the digit is the separator and stays, while the tab and the ESC inside the
    // number each become "?", so the line keeps exactly one tab.
    EXPECT_EQ(lines.substr(0, lines.find('\n') + 1), "0\t1?2?[2J\n");
    const std::string json = FormatNumbers(numbers, true);
    EXPECT_NE(json.find(R"("0": "1\u00092\u001b[2J")"), std::string::npos) << json;
    EXPECT_NE(json.find(R"("1": "a\"b\\c")"), std::string::npos) << json;
    // A lone 0xE9 is not valid UTF-8; the JSON carries it as the code point of the same value.
    EXPECT_NE(json.find(R"("2": "\u00e9")"), std::string::npos) << json;
}
