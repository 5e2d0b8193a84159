#pragma once

// How vemtix-msn prints the ten numbers: one line each, the digit, a tab and the
// number; or one JSON object {"0": "...", ..., "9": "..."}. The numbers are the
// adapter's bytes: a control byte is never sent to the terminal as it is ("?" in
// the lines, an escape in JSON), and a byte above 0x7F is read as Latin-1 in
// JSON, so that the object is always valid UTF-8.
#include "msn/NumberTable.h"

#include <string>

std::string FormatNumbers(const MsnNumbers& numbers, bool json);
// A JSON string of the bytes, escaped as the numbers are.
std::string JsonString(const std::string& text);
