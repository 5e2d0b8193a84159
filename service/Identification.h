#pragma once

// The adapter's identification as the status bar shows it, built from the bytes
// that answered "ATI1\r".
#include "platform/Types.h"

#include <string>

constexpr std::size_t kIdentificationMax = 75;

// Leaves out the echo (the first 5 bytes) and the line ends right after it, takes
// the rest up to the end or a NUL with each CR and LF shown as a backslash, and
// cuts the last four characters (the result line's "OK" and its line end) when
// there are more than four.
std::string IdentificationText(const BYTE* answer, int length);
