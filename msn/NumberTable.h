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

// Takes the numbers out of the answer's lines.
//
// When line 7 holds " 9.(" and no entry stands on another line than the one
// counted for it (the usual answer: the echo, a heading, five lines of two
// entries), lines 3 to 7 carry two numbers each: number 2k from "2k.(" and
// number 2k+1 from "2k+1.(" on line 3+k, a first entry's number between the line's
// first "(" and its first ")", a second entry's between its last "(" and its last
// ")"; a line that lacks an entry leaves that number as it was.
//
// Any other answer (no echo, more heading lines, one, three or ten entries to a
// line) has its entries elsewhere: each number comes from the first line where
// its entry "n.(" begins the line or follows a blank, and is the text from there
// to the next ")". An entry that is nowhere leaves its number as it was.
MsnRead TakeNumbers(const std::vector<std::string>& lines, MsnNumbers& numbers);

bool AllRead(const MsnRead& read);

// "AT&Zn=", the number's text unchanged, and a CR.
std::string MsnWriteCommand(int n, const std::string& number);
