#pragma once

// The adapter's answers in its ordinary command mode: one line at a time, the wait
// for a command's final result, the probe, and the switch back from CAPI mode.
// Everything runs synchronously, without returning to the event loop.
#include "msn/ModemReport.h"
#include "platform/Types.h"

#include <cstdint>
#include <string>
#include <vector>

// Where the bytes of an answer come from: a port's receive queue, or a script.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Takes one byte if one has arrived; never waits.
    virtual bool ReadByte(BYTE& byte) = 0;
    // Waits until a byte may have arrived, or until `ms` have passed since the tick
    // count `noted`, whichever comes first.
    virtual void WaitForByte(DWORD noted, DWORD ms) = 0;
};

// The receive queue of the port `id`.
class CommByteSource : public ByteSource {
public:
    explicit CommByteSource(std::int16_t id) : m_nId(id) {}
    bool ReadByte(BYTE& byte) override;
    void WaitForByte(DWORD noted, DWORD ms) override;

private:
    std::int16_t m_nId;
};

// A line buffer: at most 99 bytes and the NUL.
constexpr int kResponseLineSize = 100;
// A pause this long after a line's last byte ends the line.
constexpr DWORD kCharacterPauseMs = 2000;
// How long a command's final result is waited for.
constexpr DWORD kResultWaitMs = 2000;

// Takes one line of the answer into `line`: the bytes up to a CR or LF (not
// stored) or a pause of 2000 ms; or DLE and "h"/"H"; or an empty line for DLE and
// anything else. A longer line keeps its first 99 bytes and drops the rest up to
// its end, but for no more than 2000 ms after the 99th. 1 when a line was taken (it
// may be empty); 0 when no byte was there (`line` untouched) or the byte was a CR
// or LF where a line would begin (`line` empty).
int GetResponseLine(ByteSource& source, char (&line)[kResponseLineSize]);

// The longest line of an answer that GetWholeResponseLine keeps: far more than an
// adapter's table with all ten entries on one line needs.
constexpr std::size_t kWholeLineSize = 1024;

// As GetResponseLine, for answers whose lines may be longer than the buffer: keeps
// up to kWholeLineSize bytes of the line in `line`; `cut` tells that more came and
// were dropped. 1 when a line was taken.
int GetWholeResponseLine(ByteSource& source, std::string& line, bool& cut);

// A command's final result as a line tells it: "OK" anywhere in the line, else
// "ERROR" anywhere; a NUL or an 8-bit byte before them hides neither.
enum class LineResult { None, Ok, Error };
LineResult ResultOf(const std::string& line);

// Reads lines for up to 2000 ms: 1 for a line containing "OK", 0 for one
// containing "ERROR" or when the time is up (after the failure's box). `heard`,
// when given, receives the other lines, which tell a caller what came instead.
int GetOkResponse(ByteSource& source, const ModemReport& report, std::vector<std::string>* heard = nullptr);

// Probes the adapter with "AT\r": 1 when it answered OK.
int CheckModemExist(std::int16_t id, const ModemReport& report, std::vector<std::string>* heard = nullptr);
// Sends "ATCM0\r", the switch back to command mode: 1 when the adapter answered OK.
int InitModem(std::int16_t id, const ModemReport& report, std::vector<std::string>* heard = nullptr);
