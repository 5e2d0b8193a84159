#pragma once

// Text that reaches the user's terminal from outside (the adapter's answers, a
// process's name, a mistyped command line) shows each control byte as "?", so that
// none of them can move the cursor, clear the screen or end a line early.
#include <string>

bool IsControlByte(unsigned char byte);
std::string TerminalText(const std::string& text);
