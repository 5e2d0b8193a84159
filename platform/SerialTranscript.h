#pragma once

// A transcript of the serial line, in the format that ta-sim replays: one line per
// block of bytes, as it was written or read,
//
//   1234 COM3 < AT&Z?\r        bytes that went to the adapter
//   1340 COM3 > \r\nOK\r\n     bytes that came from it
//
// the milliseconds since the transcript began, the port, the direction, and the
// bytes: 0x20 to 0x7E as themselves except the backslash (\\ then), the rest as
// \r, \n or \xHH (two upper-case hex digits). Lines that begin with "#" are
// comments. The time and the port may be left out (ta-sim's own transcript has
// neither); a reader takes the first field that is "<" or ">" as the direction.
#include "platform/Types.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

// The transcript's text for a block of bytes.
std::string EscapeLineBytes(std::string_view bytes);
// Records every byte of every open port into `out` while it lives (the comm
// layer's recorder); each line goes out whole and is flushed, so that a crash
// loses none of what was recorded.
class SerialTranscript {
public:
    explicit SerialTranscript(std::FILE* out);
    ~SerialTranscript();
    SerialTranscript(const SerialTranscript&) = delete;
    SerialTranscript& operator=(const SerialTranscript&) = delete;

private:
    std::FILE* m_out;
    DWORD m_start;
};
