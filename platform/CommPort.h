#pragma once

// Inside the serial comm layer: the pieces that are plain functions over data,
// shared by Comm.cpp and CommPortMap.cpp and reached directly by the tests.
#include "platform/Comm.h"

#include <string>
#include <string_view>
#include <termios.h>

// 1..9 for "COM1".."COM9" (any case), 0 for every other name.
int CommPortNumber(std::string_view name);

// Raw mode without flow control, CLOCAL and CREAD, and reads that return at once.
void MakeRaw(termios& settings);
// 0 when SetCommState can apply the DCB; otherwise the IE_ result, with the
// reason in `why`.
int CheckDcb(const DCB& dcb, std::string& why);
// Writes the fields of a DCB that CheckDcb accepted into `settings`, in raw mode
// with CLOCAL and CREAD and reads that return at once.
void DcbToTermios(const DCB& dcb, termios& settings);
// Fills the DCB fields that termios holds; the other fields are left alone.
void DcbFromTermios(const termios& settings, DCB& dcb);
// The names of the settings of `wanted` that `actual` does not have, joined with
// ", "; empty when every one took.
std::string SettingsNotTaken(const termios& wanted, const termios& actual);

// One line of debugger output for a failed system call: the API call, the port,
// what failed and the system's text, with a hint when permissions are the cause.
std::string CommFailureText(const char* call, const std::string& port, const std::string& what,
                            int error);
