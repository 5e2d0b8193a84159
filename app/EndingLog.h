#pragma once

// The trace log of a program that is ending. What the log still holds is written
// out; when that cannot be done (a full disk) the program must end all the same,
// so the rest is dropped and standard error says how many lines were lost.
#include "framework/CStdioFile.h"

#include <string>

// One line "vemtix: TEXT" on standard error.
void SayOnStandardError(const std::string& text);

// Flushes the log; on failure reports the loss and drops the file (it is closed).
void FlushLogForEnding(CStdioFile& log);
// Closes the log; on failure reports the loss and drops the file.
void CloseLogForEnding(CStdioFile& log);
