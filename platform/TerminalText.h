#pragma once

// Text that reaches the user's terminal from outside (the adapter's answers, a
// driver's lines, a device path from a settings file, a process's name, a mistyped
// command line) shows each control character as `replacement`, so that none of them
// can move the cursor, clear the screen, set the window's title or end a line early.
// That takes in C1 controls (U+0080 to U+009F, and their 8-bit bytes, which some
// terminals obey), and any byte that is not part of valid UTF-8.
#include <cstddef>
#include <string>
#include <string_view>

bool IsControlByte(unsigned char byte);
// The length of the valid UTF-8 sequence of two to four bytes at `at` (overlong
// forms, surrogates and values past U+10FFFF are not valid), or 0.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t at);
std::string TerminalText(std::string_view text, char replacement = '?');
// The same for one line of output, whose own end (one final LF) the writer adds.
std::string TerminalLine(std::string_view text);
