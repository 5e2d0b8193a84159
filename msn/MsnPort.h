#pragma once

// The number dialog's work with the adapter, apart from its window: the port named
// in the settings file, the reading of the ten numbers, their writing, and the
// release of the port. Every failure is shown through the report's message boxes;
// nothing is retried.
#include "msn/ModemReport.h"
#include "msn/NumberTable.h"
#include "msn/NumberWriter.h"
#include "platform/Types.h"

#include <cstdint>
#include <string>
#include <vector>

class ByteSource;

// An id that no open port has.
constexpr std::int16_t kNoMsnPort = -1;
// The id of the number dialog's port while that port is open, kNoMsnPort otherwise:
// the line may open a port under the same id meanwhile, and that port is not ours
// to write to or close.
extern std::int16_t g_nMsnCommId;

struct MsnPortChoice {
    int portIndex = 0;     // 0 for COM1; only its low 8 bits reach the name
    WORD speedIndex = 0;
};

// The port and speed keys of the settings file: "2" for a missing file or key,
// the port read as a floating-point number and truncated, the speed as a decimal
// integer of which the low 16 bits count; a text that is no number gives 0.
MsnPortChoice ReadMsnPortChoice();
// "COM1" with its digit moved on by `portIndex`, taken to 8 bits.
std::string MsnPortName(int portIndex);
// The device that port opens, as the port map gives it; "" for a name that names
// no COM port.
std::string MsnPortDevice(int portIndex);

// What the reading of the numbers saw, for a caller that tells more than the boxes.
struct MsnAnswer {
    MsnRead read{};       // the entries read from the answer
    bool refused = false; // the adapter answered ERROR
    bool cut = false;     // a line of it was longer than the reader keeps
    bool echoed = false;  // the adapter echoed "AT&Z?"
    // The lines that came in the wait that failed, other than results.
    std::vector<std::string> heard;
};

// Opens and configures the port of the settings file, brings the adapter into
// command mode and reads its ten numbers into `numbers`. 1 when all went well, the
// port then being open; 0 after the failure's boxes (the port is closed again when
// the adapter did not answer the probe or the switch, and left open otherwise).
int MsnSetup(const ModemReport& report, MsnNumbers& numbers, MsnAnswer* answer = nullptr);
// The same on the port and at the speed of `choice` instead of the settings file's.
int MsnSetup(const ModemReport& report, MsnNumbers& numbers, const MsnPortChoice& choice,
             MsnAnswer* answer = nullptr);
// Reads the answer to "AT&Z?" for up to 2000 ms and takes the numbers from it once
// the table has ended: 1. It ends at line 7 when that is the usual answer's last
// entry line (" 9.("), when rows have held all ten entries, or at an OK after
// entries; the numbers of entries that are missing then are left as they were and
// not counted as read. 0 on "ERROR", when the time is up, or when a line of the
// answer was too long to be kept whole (a number cut off there is never taken as
// empty). Lines are kept whole, longer than 99 bytes too.
int GetSetPhoneResponse(std::int16_t id, MsnNumbers& numbers, MsnAnswer* answer = nullptr);
// The same reading and taking from any source of the answer's bytes; the queues
// are left alone.
int ReadPhoneResponse(ByteSource& source, MsnNumbers& numbers, MsnAnswer* answer = nullptr);
// Writes the numbers of `which` to the port g_nMsnCommId, each with its pause of
// 100 ms, then waits for each write's own answer, up to 2000 ms each, and stops
// waiting at the first that does not come. A failure shows the boxes of the one
// acknowledgement that the dialog awaited before ("Write Msn Error!" for each failed
// write; for the first answer that failed, the wait's message and "Write Msn
// Response Error!"). The port is left open: the caller releases it, or keeps it for
// another try. `echoes`: the adapter echoed its commands before.
MsnWrites WriteMsnNumbers(const ModemReport& report, const MsnNumbers& numbers, const MsnWriteSet& which,
                          bool echoes);
// All ten numbers.
MsnWriteSet AllNumbers();
// Discards the receive queue and then the transmit queue, drops DTR and RTS and
// closes the port g_nMsnCommId.
void ReleaseMsnPort();
// Drops DTR and RTS and closes the port g_nMsnCommId, writing nothing.
void CloseMsnPort();
