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
    TakeNumbers(GetParam().lines, numbers);
    EXPECT_EQ(numbers, GetParam().expected);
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
              {"", "456", "12", "13", "14", "15", "16", "17", "18", "19"}},
    TableCase{"AnExtraLineShiftsTheEntriesOutOfReach",
              {"AT&Z?", "Information", "Subscriber numbers:", "0.(10) 1.(11)", "2.(12) 3.(13)", "4.(14) 5.(15)",
               "6.(16) 7.(17)", "8.(18) 9.(19)"},
              {"", "", "", "", "", "", "", "", "", ""}},
    TableCase{"LinesThatAreNotThereGiveNothing", withHead({"0.(10) 1.(11)", "8.(18) 9.(19)"}),
              {"10", "11", "", "", "", "", "", "", "", ""}},
    TableCase{"AnEntryWithoutAUsableClosingParenthesisIsEmpty",
              withHead({"0.(10 1.(11", ") 2.(12 3.(13)", "4.(14) 5.(15", "6.(16) 7.(17)", "8.(18) 9.(19)"}),
              // line 4: the line's first ")" comes before its first "(", and a ")"
              // after that "(" does not count; line 5: the last "(" comes after the
              // last ")"
              {"", "", "", "13", "14", "", "16", "17", "18", "19"}},
    TableCase{"TheFirstAndTheLastParenthesesOfTheWholeLineCount",
              withHead({"0.(1(2)3) 1.(4)", "2.(12) 3.(13)", "4.(14) 5.(15)", "6.(16) 7.(17)", "8.(18) 9.(19)"}),
              {"1(2", "4", "12", "13", "14", "15", "16", "17", "18", "19"}}), CaseName());

TEST(NumberTable, TheWriteCommandCarriesTheNumberUnchanged)
{
    EXPECT_EQ(MsnWriteCommand(0, "0301 234"), "AT&Z0=0301 234\r");
    EXPECT_EQ(MsnWriteCommand(9, ""), "AT&Z9=\r");
}
