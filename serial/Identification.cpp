/*
 * Sends the adapter a command, waits a fixed 100 ms and judges only what has arrived by then. Both
 * exchanges write through WriteAdapterCommand, so a partly written command ends them before the
 * wait. Reading starts at the front of the queue, where bytes left from an earlier exchange would
 * pass for the echo, so OpenLine and StartCapiMode discard the queues beforehand.
 */
#include "serial/Identification.h"

#include "platform/Comm.h"
#include "serial/BusyWait.h"

#include <limits>

namespace {
constexpr int kEchoLength = 5;
constexpr std::size_t kResultTail = 4;
constexpr DWORD kSettleMs = 100;
constexpr std::int16_t kIdentificationRead = 80;

bool isLineEnd(BYTE byte)
{
    return byte == '\r' || byte == '\n';
}
} // namespace

std::string IdentificationText(const BYTE* answer, int length)
{
    std::string text;
    if (!answer || length <= kEchoLength)
        return text;
    int at = kEchoLength;
    while (at < length && isLineEnd(answer[at]))
        ++at;
    for (; at < length && answer[at] != 0 && text.size() < kIdentificationMax; ++at)
        text += isLineEnd(answer[at]) ? '\\' : static_cast<char>(answer[at]);
    if (text.size() > kResultTail)
        text.resize(text.size() - kResultTail);
    return text;
}

std::int16_t SendAdapterCommand(std::int16_t id, const std::string& command)
{
    // WriteComm takes a 16-bit count, so the size is checked before it is narrowed.
    if (command.size() > static_cast<std::size_t>(std::numeric_limits<std::int16_t>::max()))
        return IE_DEFAULT;
    return WriteComm(id, command.data(), static_cast<std::int16_t>(command.size()));
}

bool WriteAdapterCommand(std::int16_t id, const std::string& command)
{
    return SendAdapterCommand(id, command) == static_cast<std::int16_t>(command.size());
}

WORD ProbeAdapterEcho(std::int16_t id, int* found)
{
    int dummy = 0;
    int& result = found ? *found : dummy;
    // Stands until the write has succeeded, so the early return below already reports its reason.
    result = kProbeNotWritten;
    if (!WriteAdapterCommand(id, "AT\r"))
        return 0;
    BusyWait(kSettleMs);
    BYTE first = 0;
    const bool taken = ReadComm(id, &first, 1) == 1;
    // A byte is 0 to 255 and cannot collide with the negative markers.
    result = taken ? first : kProbeNoByte;
    return taken && first == 'A' ? 1 : 0;
}

WORD ReadIdentification(std::int16_t id, std::string& text)
{
    if (!WriteAdapterCommand(id, "ATI1\r"))
        return 0;
    BusyWait(kSettleMs);
    BYTE answer[kIdentificationRead] = {};
    const std::int16_t taken = ReadComm(id, answer, kIdentificationRead);
    // Zero bytes is no failure: the text becomes empty and the result is 1.
    if (taken < 0)
        return 0;
    text = IdentificationText(answer, taken);
    return 1;
}
