#pragma once

// The steps of the line bring-up that ask the adapter who it is, shared by the
// program's bring-up and vemtix-msn: the probe with "AT\r" and its echo, and the
// identification as the status bar shows it, built from the bytes that answered
// "ATI1\r".
#include "platform/Types.h"

#include <cstdint>
#include <string>

constexpr std::size_t kIdentificationMax = 75;

// Leaves out the echo (the first 5 bytes) and the line ends right after it, takes
// the rest up to the end or a NUL with each CR and LF shown as a backslash, and
// cuts the last four characters (the result line's "OK" and its line end) when
// there are more than four.
std::string IdentificationText(const BYTE* answer, int length);

// Writes the whole command as one block: WriteComm's result, IE_DEFAULT for a
// command longer than one write can take.
std::int16_t SendAdapterCommand(std::int16_t id, const std::string& command);
// The same, where a short write counts as a failure.
bool WriteAdapterCommand(std::int16_t id, const std::string& command);

// What the probe's read found: the byte, or one of these.
constexpr int kProbeNotWritten = -2;
constexpr int kProbeNoByte = -1;
// Writes "AT\r", waits 100 ms and reads one byte: 1 when it is the adapter's echo "A".
// `found`, when given, receives that byte or kProbeNotWritten or kProbeNoByte.
WORD ProbeAdapterEcho(std::int16_t id, int* found = nullptr);
// Writes "ATI1\r", waits 100 ms and takes what has arrived (at most 80 bytes) into
// `text` as IdentificationText builds it. 0 when the write or the read failed.
WORD ReadIdentification(std::int16_t id, std::string& text);
