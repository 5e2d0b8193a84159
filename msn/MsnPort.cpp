#include "msn/MsnPort.h"

#include "msn/ResponseReader.h"
#include "msn/SettingsFile.h"
#include "platform/Clock.h"
#include "platform/Comm.h"
#include "platform/CommPort.h"
#include "platform/ProfileFile.h"
#include "serial/BusyWait.h"
#include "serial/LineSettings.h"

#include <cctype>
#include <charconv>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

std::int16_t g_nMsnCommId = kNoMsnPort;

namespace {

constexpr UINT kQueueSize = 16384;
constexpr DWORD kSettleMs = 100;
constexpr DWORD kAnswerWaitMs = 2000;
constexpr UINT kXonXoffLimit = 5461;
// Nine characters and the NUL.
constexpr int kKeyBufferSize = 10;
constexpr const char* kMissingKey = "2";

// The text after blanks and a sign; `negative` tells the sign.
const char* afterSign(const char* text, bool& negative)
{
    while (std::isspace(static_cast<unsigned char>(*text)))
        ++text;
    negative = *text == '-';
    if (*text == '-' || *text == '+')
        ++text;
    return text;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// As far as the text forms a decimal number; 0 when it begins with none. Read
// the same in every locale, and never as "inf", "nan" or hexadecimal.
double leadingFloat(const char* text)
{
    bool negative = false;
    const char* digits = afterSign(text, negative);
    if (!isDigit(digits[0]) && !(digits[0] == '.' && isDigit(digits[1])))
        return 0;
    double value = 0;
    std::from_chars(digits, digits + std::strlen(digits), value, std::chars_format::general);
    return negative ? -value : value;
}

long long leadingInteger(const char* text)
{
    bool negative = false;
    const char* digits = afterSign(text, negative);
    // A second sign is no number either.
    if (!isDigit(digits[0]))
        return 0;
    long long value = 0;
    std::from_chars(digits, digits + std::strlen(digits), value);
    return negative ? -value : value;
}

std::string readKey(const char* key)
{
    char value[kKeyBufferSize] = {};
    GetPrivateProfileString(kSettingsSection, key, kMissingKey, value, kKeyBufferSize, kSettingsFileReadName);
    return value;
}

void discardQueues(std::int16_t id)
{
    FlushComm(id, 0);
    FlushComm(id, 1);
}

void closePort()
{
    CloseComm(g_nMsnCommId);
    g_nMsnCommId = kNoMsnPort;
}

} // namespace

MsnPortChoice ReadMsnPortChoice()
{
    MsnPortChoice choice;
    const double port = std::trunc(leadingFloat(readKey("ComId").c_str()));
    // Only the low 8 bits reach the name, so a huge value is kept in range first.
    choice.portIndex = std::isfinite(port) ? static_cast<int>(std::fmod(port, 256.0)) : 0;
    choice.speedIndex = static_cast<WORD>(leadingInteger(readKey("BaudRate").c_str()));
    return choice;
}

std::string MsnPortName(int portIndex)
{
    std::string name = "COM1";
    name[3] = static_cast<char>(static_cast<unsigned char>('1' + portIndex));
    return name;
}

std::string MsnPortDevice(int portIndex)
{
    const int number = CommPortNumber(MsnPortName(portIndex));
    return number != 0 ? CommPortDevice(number) : std::string();
}

int MsnSetup(const ModemReport& report, MsnNumbers& numbers, MsnAnswer* answer)
{
    return MsnSetup(report, numbers, ReadMsnPortChoice(), answer);
}

int MsnSetup(const ModemReport& report, MsnNumbers& numbers, const MsnPortChoice& choice, MsnAnswer* answer)
{
    std::vector<std::string>* heard = answer ? &answer->heard : nullptr;
    // The port map decides which device the name opens; a name it does not know
    // fails like any other port that cannot be opened.
    const std::int16_t id = OpenComm(MsnPortName(choice.portIndex).c_str(), kQueueSize, kQueueSize);
    if (id < 0) {
        report.Show("Open Comm Port Failed!");
        return 0;
    }
    g_nMsnCommId = id;

    DCB dcb;
    if (GetCommState(id, &dcb) < 0) {
        report.Show("Get COMM state failed !");
        return 0;
    }
    SetAdapterLine(dcb, choice.speedIndex);
    dcb.XonLim = kXonXoffLimit;
    dcb.XoffLim = kXonXoffLimit;
    if (SetCommState(&dcb) < 0) {
        report.Show("Set COMM state failed !");
        return 0;
    }
    discardQueues(id);

    if (!CheckModemExist(id, report, heard)) {
        report.Show("CheckModemExist failed !");
        closePort();
        return 0;
    }
    if (heard)
        heard->clear();
    if (!InitModem(id, report, heard)) {
        report.Show("InitModem failed !");
        closePort();
        return 0;
    }
    if (WriteComm(id, "AT&Z?\r", 6) < 0) {
        report.Show("write AT&Z? failed !");
        return 0;
    }
    BusyWait(kSettleMs);
    BusyWait(kSettleMs);
    if (!GetSetPhoneResponse(id, numbers, answer)) {
        report.Show(" GetSetPhoneResponse Failed !");
        return 0;
    }
    discardQueues(id);
    return 1;
}

int GetSetPhoneResponse(std::int16_t id, MsnNumbers& numbers, MsnAnswer* answer)
{
    CommByteSource source(id);
    if (!ReadPhoneResponse(source, numbers, answer))
        return 0;
    discardQueues(id);
    return 1;
}

int ReadPhoneResponse(ByteSource& source, MsnNumbers& numbers, MsnAnswer* answer)
{
    MsnAnswer seen;
    const DWORD start = GetTickCount();
    std::vector<std::string> lines;
    bool entries = false;
    const auto done = [&](int result) {
        if (answer)
            *answer = seen;
        return result;
    };
    for (;;) {
        if (static_cast<DWORD>(GetTickCount() - start) >= kAnswerWaitMs)
            return done(0);
        std::string line;
        bool cut = false;
        if (!GetWholeResponseLine(source, line, cut)) {
            source.WaitForByte(start, kAnswerWaitMs);
            continue;
        }
        seen.cut = seen.cut || cut;
        seen.echoed = seen.echoed || line.find("AT&Z?") != std::string::npos;
        lines.push_back(line);
        // A row may hold a number "OK" or "ERROR": only a line without entries is a
        // result.
        const bool row = HoldsEntry(line);
        const LineResult result = row ? LineResult::None : ResultOf(line);
        if (UsualTableShape(lines) || AllEntriesInRows(lines) || (entries && result == LineResult::Ok)) {
            // What was cut off may hold a number: none is taken rather than one
            // taken as empty.
            if (seen.cut)
                return done(0);
            seen.read = TakeNumbers(lines, numbers);
            return done(1);
        }
        if (result == LineResult::Error) {
            seen.refused = true;
            return done(0);
        }
        entries = entries || row;
        if (result == LineResult::None)
            seen.heard.push_back(line);
    }
}

MsnWriteSet AllNumbers()
{
    MsnWriteSet all;
    all.fill(true);
    return all;
}

MsnWrites WriteMsnNumbers(const ModemReport& report, const MsnNumbers& numbers, const MsnWriteSet& which,
                          bool echoes)
{
    const std::int16_t id = g_nMsnCommId;
    discardQueues(id);
    CommByteSource source(id);
    NumberWriter writer(id, source, echoes);
    for (int n = 0; n < kMsnCount; ++n) {
        if (which[n] && !writer.Write(n, numbers[n]))
            report.Show("Write Msn Error!");
    }
    for (int n = 0; n < kMsnCount; ++n) {
        if (writer.Results()[n] != MsnWrite::Waiting || writer.WaitFor(n))
            continue;
        // An adapter that did not answer one will not answer those after it.
        writer.GiveUp();
        break;
    }
    const MsnWrites& writes = writer.Results();
    const auto failed = std::find_if(writes.begin(), writes.end(), [](MsnWrite write) {
        return write == MsnWrite::Refused || write == MsnWrite::Unanswered;
    });
    if (failed != writes.end()) {
        report.Show(*failed == MsnWrite::Refused ? " GetOkResponse ERROR!" : " GetOkResponse GetTickCount Timeout !");
        report.Show("Write Msn Response Error!");
    }
    return writes;
}

void ReleaseMsnPort()
{
    FlushComm(g_nMsnCommId, 1);
    FlushComm(g_nMsnCommId, 0);
    CloseMsnPort();
}

void CloseMsnPort()
{
    EscapeCommFunction(g_nMsnCommId, CLRDTR);
    EscapeCommFunction(g_nMsnCommId, CLRRTS);
    closePort();
}
