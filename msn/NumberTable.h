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

// Takes the numbers out of lines 3 to 7 of the answer (`lines[0]` is line 1), two
// to a line: number 2k from "2k.(" and number 2k+1 from "2k+1.(" on line 3+k. A first
// entry's number lies between the line's first "(" and its first ")", a second
// entry's between its last "(" and its last ")". A line that lacks an entry, or a
// line that is not there, leaves that number as it was.
void TakeNumbers(const std::vector<std::string>& lines, MsnNumbers& numbers);

// "AT&Zn=", the number's text unchanged, and a CR.
std::string MsnWriteCommand(int n, const std::string& number);
