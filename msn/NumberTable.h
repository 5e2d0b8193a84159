#pragma once

// The adapter's ten subscriber numbers as its answer to "AT&Z?" lists them, and the
// command that stores one.
#include <array>
#include <string>
#include <vector>

constexpr int kMsnCount = 10;
// The longest number a user may store.
constexpr int kMsnMaxChars = 20;
// Number n at index n.
using MsnNumbers = std::array<std::string, kMsnCount>;
// Which numbers were read from the answer: their entry was there, with the number
// between its "(" and a ")" after it.
using MsnRead = std::array<bool, kMsnCount>;

// The line of the answer (`lines[0]` is line 1) that ends the table, " 9.(", when
// the adapter echoes the command and prints one heading line before its entries.
constexpr std::size_t kUsualLastEntryLine = 7;

// Takes the numbers out of the answer's lines. Blanks and tabs around a number
// inside its parentheses are the adapter's layout, not part of the number.
//
// When the answer has the usual shape (UsualTableShape), lines 3 to 7 carry two
// numbers each: number 2k from "2k.(" and number 2k+1 from "2k+1.(" on line 3+k, a
// first entry's number between the line's first "(" and its first ")", a second
// entry's between its last "(" and its last ")"; a line that lacks an entry leaves
// that number as it was. Lines 1 and 2 are not looked at.
//
// Any other answer (no echo, more heading lines, entries in another order, one to
// ten to a line, tabs between them) has its entries elsewhere: an entry "n.(" begins
// the line or follows a blank or a tab, and its number runs to the next ")". Each
// number comes from the last row that holds its entry, a row being a line of
// nothing but entries, blanks and tabs; failing that, from the last other line that
// holds it, so that a heading such as "MSN 0.(default)" never wins over the table.
// An entry that is nowhere leaves its number as it was.
MsnRead TakeNumbers(const std::vector<std::string>& lines, MsnNumbers& numbers);

// Line 7 holds " 9.(" and each entry of lines 3 to 7 stands on the line counted
// for it: the echo, a heading, five lines of two entries.
bool UsualTableShape(const std::vector<std::string>& lines);
// Whether rows (lines of nothing but entries) hold all ten entries.
bool AllEntriesInRows(const std::vector<std::string>& lines);
// Whether the line holds an entry of any number.
bool HoldsEntry(const std::string& line);

bool AllRead(const MsnRead& read);

// Whether a number may be sent back as it was read: printable ASCII without
// parentheses, as a user may type it. Any other byte could end the command early,
// or come back from the adapter as a table that reads otherwise.
bool IsSendableNumber(const std::string& number);

// The numbers n, in order, for which test(n) holds.
template <typename Test>
std::vector<int> NumbersWhere(Test test)
{
    std::vector<int> numbers;
    for (int n = 0; n < kMsnCount; ++n) {
        if (test(n))
            numbers.push_back(n);
    }
    return numbers;
}

// "3", "3 and 7", "1, 3 and 7"; each number after prefix ("MSN3 and MSN7").
std::string NumberList(const std::vector<int>& numbers, const std::string& prefix = "");

// "AT&Zn=", the number's text unchanged, and a CR.
std::string MsnWriteCommand(int n, const std::string& number);
