#pragma once

// The driver's side of the trace log: a TraceBlock handed to the service window,
// and trace lines put into it and announced with REQ_ADD_LIST.
#include "platform/Types.h"

#include <string>

class TraceDriver {
public:
    // Allocates a TraceBlock of `blockSize` bytes and hands it to `serviceWindow`.
    explicit TraceDriver(HWND serviceWindow, DWORD blockSize = 256);
    ~TraceDriver();
    TraceDriver(const TraceDriver&) = delete;
    TraceDriver& operator=(const TraceDriver&) = delete;

    // Puts `line` and its NUL into the block (what does not fit is left out; the NUL
    // first) and sends REQ_ADD_LIST; the service window's answer.
    LRESULT Send(const std::string& line);
    // Fills the whole block with `fill`, no NUL anywhere, and sends REQ_ADD_LIST.
    LRESULT SendUnterminated(char fill);

    HGLOBAL Block() const { return m_block; }
    // Whether nobody holds a lock on the block now.
    bool Unlocked() const;

private:
    HWND m_window;
    HGLOBAL m_block;
    DWORD m_size;
};
