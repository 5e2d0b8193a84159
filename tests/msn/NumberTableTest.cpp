// Taking the ten numbers out of the answer's lines, and the command that stores one.
#include "msn/NumberTable.h"
#include "tests/support/CaseName.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct TableCase {
    const char* name;
    std::vector<std::string> lines;
    MsnNumbers expected;
    // Which entries were read whole; all ten unless given.
    MsnRead read = {true, true, true, true, true, true, true, true, true, true};
};

void PrintTo(const TableCase& row, std::ostream* out) { *out << row.name; }

class NumberLines : public testing::TestWithParam<TableCase> {};

const std::vector<std::string> kHead = {"AT&Z?", "Subscriber numbers:"};

std::vector<std::string> withHead(std::vector<std::string> rows)
{
    rows.insert(rows.begin(), kHead.begin(), kHead.end());
    return rows;
}

} // namespace

TEST_P(NumberLines, GiveTheNumbers)
{
    MsnNumbers numbers;
    const MsnRead read = TakeNumbers(GetParam().lines, numbers);
    EXPECT_EQ(numbers, GetParam().expected);
    EXPECT_EQ(read, GetParam().read);
}

INSTANTIATE_TEST_SUITE_P(Answers, NumberLines, testing::Values(
    TableCase{"AllTen",
              withHead({"0.(10) 1.(11)", "2.(12) 3.(13)", "4.(14) 5.(15)", "6.(16) 7.(17)", "8.(18) 9.(19)"}),
              {"10", "11", "12", "13", "14", "15", "16", "17", "18", "19"}},
    TableCase{"EmptyParentheses", withHead({"0.() 1.()", "2.() 3.()", "4.() 5.()", "6.() 7.()", "8.() 9.(789)"}),
              {"", "", "", "", "", "", "", "", "", "789"}},
    TableCase{"AMissingEntryLeavesOnlyThatNumberEmpty",
              withHead({"1.(456)", "2.(12) 3.(13)", "4.(14) 5.(15)", "6.(16) 7.(17)", "8.(18) 9.(19)"}),
              // the first entry is missing; the second takes the last parentheses
              {"", "456", "12", "13", "14", "15", "16", "17", "18", "19"},
              {false, true, true, true, true, true, true, true, true, true}},
    // The entries stand elsewhere than line 3 to 7: each is taken where it is.
    TableCase{"AnExtraLineBeforeTheTableMovesNoNumber",
              {"AT&Z?", "Information", "Subscriber numbers:", "0.(10) 1.(11)", "2.(12) 3.(13)", "4.(14) 5.(15)",
               "6.(16) 7.(17)", "8.(18) 9.(19)"},
              {"10", "11", "12", "13", "14", "15", "16", "17", "18", "19"}},
    TableCase{"WithoutTheEchoNoNumberIsLost",
              {"Subscriber numbers:", "0.(10) 1.(11)", "2.(12) 3.(13)", "4.(14) 5.(15)", "6.(16) 7.(17)",
               "8.(18) 9.(19)"},
              {"10", "11", "12", "13", "14", "15", "16", "17", "18", "19"}},
    TableCase{"ADlePairAndABlankLineBeforeTheTable",
              {"AT&Z?", "\x10h", "", "Subscriber numbers:", "0.(10) 1.(11)", "2.(12) 3.(13)", "4.(14) 5.(15)",
               "6.(16) 7.(17)", "8.(18) 9.(19)"},
              {"10", "11", "12", "13", "14", "15", "16", "17", "18", "19"}},
    TableCase{"TenEntriesOnOneLongLine",
              {"AT&Z?", "Subscriber numbers:",
               "0.(10)                  1.(11)                  2.()                    3.(13)                  "
               "4.(14)                  5.(15)                  6.(16)                  7.(17)                  "
               "8.(18)                  9.(19)"},
              {"10", "11", "", "13", "14", "15", "16", "17", "18", "19"}},
    TableCase{"OneEntryToALineLeadingBlanksIncluded",
              {"AT&Z?", " 0.(10)", " 1.(11)", " 2.(12)", " 3.(13)", " 4.(14)", " 5.(15)", " 6.(16)", " 7.(17)",
               " 8.(18)", " 9.(19)"},
              {"10", "11", "12", "13", "14", "15", "16", "17", "18", "19"}},
    // An entry that is not there, or that has lost its ")", is not read; a text that
    // only holds an entry's letters ("10.(") is no entry.
    TableCase{"AnEntryThatIsNowhereOrUnclosedIsNotRead",
              {"Subscriber numbers:", "0.(10) 1.(11", "2.(12) 3.(13)", "4.(14) x5.(15)", "6.(16) 7.(17)",
               "8.(18) 9.(19)"},
              {"10", "", "12", "13", "14", "", "16", "17", "18", "19"},
              {true, false, true, true, true, false, true, true, true, true}},
    // Line 7 ends the table, yet the entries stand elsewhere than the lines counted.
    TableCase{"SomeLinesOfThreeEndingOnLine7",
              {"AT&Z?", "Information", "Subscriber numbers:", "0.(10) 1.(11) 2.(12)", "3.(13) 4.(14) 5.(15)",
               "6.(16) 7.(17)", "8.(18) 9.(19)"},
              {"10", "11", "12", "13", "14", "15", "16", "17", "18", "19"}},
    TableCase{"TenEntriesOnLine7",
              {"AT&Z?", "ISDN TA", "Firmware 3.10", "Line 1", "Line 2", "Subscriber numbers:",
               "0.(10) 1.(11) 2.(12) 3.(13) 4.(14) 5.(15) 6.(16) 7.(17) 8.(18) 9.(19)"},
              {"10", "11", "12", "13", "14", "15", "16", "17", "18", "19"}},
    TableCase{"LinesThatAreNotThereGiveNothing", withHead({"0.(10) 1.(11)", "8.(18) 9.(19)"}),
              {"10", "11", "", "", "", "", "", "", "18", "19"},
              {true, true, false, false, false, false, false, false, true, true}},
    TableCase{"AnEntryWithoutAUsableClosingParenthesisIsEmpty",
              withHead({"0.(10 1.(11", ") 2.(12 3.(13)", "4.(14) 5.(15", "6.(16) 7.(17)", "8.(18) 9.(19)"}),
              // line 4: the line's first ")" comes before its first "(", and a ")"
              // after that "(" does not count; line 5: the last "(" comes after the
              // last ")"
              {"", "", "", "13", "14", "", "16", "17", "18", "19"},
              {false, false, false, true, true, false, true, true, true, true}},
    TableCase{"TheFirstAndTheLastParenthesesOfTheWholeLineCount",
              withHead({"0.(1(2)3) 1.(4)", "2.(12) 3.(13)", "4.(14) 5.(15)", "6.(16) 7.(17)", "8.(18) 9.(19)"}),
              {"1(2", "4", "12", "13", "14", "15", "16", "17", "18", "19"}}), CaseName());

TEST(NumberTable, TheWriteCommandCarriesTheNumberUnchanged)
{
    EXPECT_EQ(MsnWriteCommand(0, "0301 234"), "AT&Z0=0301 234\r");
    EXPECT_EQ(MsnWriteCommand(9, ""), "AT&Z9=\r");
}
