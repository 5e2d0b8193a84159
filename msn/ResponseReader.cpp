#include "msn/ResponseReader.h"

#include "platform/Clock.h"
#include "platform/Comm.h"
#include "serial/BusyWait.h"

#include <cstring>
#include <string>

namespace {

constexpr BYTE kDle = 0x10;
constexpr BYTE kCr = 0x0D;
constexpr BYTE kLf = 0x0A;
constexpr DWORD kSettleMs = 100;

bool passed(DWORD noted, DWORD ms)
{
    return static_cast<DWORD>(GetTickCount() - noted) >= ms;
}

// The next byte of a line begun already: false once 2000 ms have passed since
// `noted`.
bool nextByteOfLine(ByteSource& source, BYTE& byte, DWORD noted)
{
    for (;;) {
        if (source.ReadByte(byte))
            return true;
        if (passed(noted, kCharacterPauseMs))
            return false;
        source.WaitForByte(noted, kCharacterPauseMs);
    }
}

} // namespace

bool CommByteSource::ReadByte(BYTE& byte)
{
    return ReadComm(m_nId, &byte, 1) == 1;
}

void CommByteSource::WaitForByte(DWORD noted, DWORD ms)
{
    WaitCommInput(m_nId, noted, ms);
}

namespace {

enum class Taken { Nothing, LineEnd, Line };

// The reader of both line lengths: `line` keeps at most `keep` bytes; `cut` tells
// whether more were dropped. `line` is left alone when no byte was there.
Taken readLine(ByteSource& source, std::string& line, std::size_t keep, bool& cut)
{
    cut = false;
    BYTE byte = 0;
    if (!source.ReadByte(byte))
        return Taken::Nothing;
    line.clear();
    if (byte == kDle) {
        BYTE letter = 0;
        // No line end is awaited after a DLE sequence.
        if (source.ReadByte(letter) && (letter == 'h' || letter == 'H')) {
            line += static_cast<char>(kDle);
            line += static_cast<char>(letter);
        }
        return Taken::Line;
    }
    if (byte == kCr || byte == kLf)
        return Taken::LineEnd;

    // A line longer than the buffer keeps its first bytes; the rest, up to the
    // line's end, is read and dropped, so that it does not come back as lines of
    // its own. Every stored byte times the pause anew. An adapter that sends
    // without end would hold the reader for ever: 2000 ms after the buffer filled,
    // the line ends where it is.
    DWORD lastStored = 0;
    do {
        if (line.size() < keep) {
            line += static_cast<char>(byte);
            lastStored = GetTickCount();
        } else {
            cut = true;
            if (passed(lastStored, kCharacterPauseMs))
                break;
        }
    } while (nextByteOfLine(source, byte, lastStored) && byte != kCr && byte != kLf);
    return Taken::Line;
}

} // namespace

int GetResponseLine(ByteSource& source, char (&line)[kResponseLineSize])
{
    std::string text;
    bool cut = false;
    const Taken taken = readLine(source, text, kResponseLineSize - 1, cut);
    if (taken == Taken::Nothing)
        return 0;
    // A CR or LF where a line would begin empties the buffer.
    std::memcpy(line, text.c_str(), text.size() + 1);
    return taken == Taken::Line ? 1 : 0;
}

int GetWholeResponseLine(ByteSource& source, std::string& line, bool& cut)
{
    return readLine(source, line, kWholeLineSize, cut) == Taken::Line ? 1 : 0;
}

LineResult ResultOf(const std::string& line)
{
    if (line.find("OK") != std::string::npos)
        return LineResult::Ok;
    return line.find("ERROR") != std::string::npos ? LineResult::Error : LineResult::None;
}

int GetOkResponse(ByteSource& source, const ModemReport& report, std::vector<std::string>* heard)
{
    const DWORD start = GetTickCount();
    for (;;) {
        // Tested only between lines: a line once begun is read to its end.
        if (passed(start, kResultWaitMs)) {
            report.Show(" GetOkResponse GetTickCount Timeout !");
            return 0;
        }
        // The line's own length counts, not its first NUL: a NUL of line noise
        // before "OK" does not hide it.
        std::string line;
        bool cut = false;
        if (readLine(source, line, kResponseLineSize - 1, cut) != Taken::Line) {
            source.WaitForByte(start, kResultWaitMs);
            continue;
        }
        switch (ResultOf(line)) {
        case LineResult::Ok:
            return 1;
        case LineResult::Error:
            report.Show(" GetOkResponse ERROR!");
            return 0;
        case LineResult::None:
            if (heard)
                heard->push_back(line);
            break;
        }
    }
}

int CheckModemExist(std::int16_t id, const ModemReport& report, std::vector<std::string>* heard)
{
    if (WriteComm(id, "AT\r", 3) < 0)
        return 0;
    BusyWait(kSettleMs);
    // The first byte of the echo goes unread.
    BYTE discarded = 0;
    ReadComm(id, &discarded, 1);
    CommByteSource source(id);
    return GetOkResponse(source, report, heard) == 1 ? 1 : 0;
}

int InitModem(std::int16_t id, const ModemReport& report, std::vector<std::string>* heard)
{
    if (WriteComm(id, "ATCM0\r", 6) < 0) {
        report.Show(" write ATCM0 Failed !");
        return 0;
    }
    BusyWait(kSettleMs);
    BusyWait(kSettleMs);
    CommByteSource source(id);
    if (GetOkResponse(source, report, heard) == 0) {
        report.Show(" GetOkResponse Failed !");
        return 0;
    }
    return 1;
}
