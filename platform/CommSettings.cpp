// The DCB as termios settings: which speeds, byte sizes, parities and flow
// controls a port can be given, and how each maps onto termios and back.
#include "platform/CommPort.h"

#include <optional>
#include <string>

namespace {

// Pairs a DCB baud number with its termios code. Both tables are searched from either side and the
// first match wins, so a code listed twice would read back as the earlier number.
struct Speed {
    UINT baud;
    speed_t code;
};

// The speeds SetCommState takes; 64000 stands for 115200 baud.
constexpr Speed kSettableSpeeds[] = {
    {110, B110},     {300, B300},     {600, B600},     {1200, B1200},
    {2400, B2400},   {4800, B4800},   {9600, B9600},   {19200, B19200},
    {38400, B38400}, {57600, B57600}, {64000, B115200},
};
// Further speeds a device may be found at whose baud number fits 16 bits.
constexpr Speed kOtherSpeeds[] = {
    {0, B0}, {50, B50}, {75, B75}, {134, B134}, {150, B150}, {200, B200}, {1800, B1800},
};

// Looks only in the settable table, so a port found at 1800 baud is reported as 1800 by baudOf but
// refused by CheckDcb when that DCB is handed back.
std::optional<speed_t> settableSpeed(UINT baud)
{
    for (const Speed& speed : kSettableSpeeds) {
        if (speed.baud == baud)
            return speed.code;
    }
    return std::nullopt;
}

// 0 for a speed whose baud number does not fit the DCB.
UINT baudOf(speed_t code)
{
    for (const Speed& speed : kSettableSpeeds) {
        if (speed.code == code)
            return speed.baud;
    }
    for (const Speed& speed : kOtherSpeeds) {
        if (speed.code == code)
            return speed.baud;
    }
    // B0 gives 0 as well, so a 0 does not tell a zero speed from an unlisted one such as B230400.
    return 0;
}

tcflag_t byteSizeFlag(BYTE byteSize)
{
    switch (byteSize) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
    }
}

BYTE byteSizeOf(tcflag_t cflag)
{
    // CSIZE is a field of several bits, so it is masked and compared whole; on Linux CS8 contains
    // the bits of both CS6 and CS7.
    switch (cflag & CSIZE) {
    case CS5: return 5;
    case CS6: return 6;
    case CS7: return 7;
    default: return 8;
    }
}

// With CMSPAR the parity bit is constant and PARODD picks its value: set for mark (1), clear for
// space (0).
tcflag_t parityFlags(BYTE parity)
{
    switch (parity) {
    case ODDPARITY: return PARENB | PARODD;
    case EVENPARITY: return PARENB;
    case MARKPARITY: return PARENB | CMSPAR | PARODD;
    case SPACEPARITY: return PARENB | CMSPAR;
    default: return 0;
    }
}

BYTE parityOf(tcflag_t cflag)
{
    // PARENB is tested first because PARODD and CMSPAR may stay set while parity is off, where
    // they mean nothing.
    if (!(cflag & PARENB))
        return NOPARITY;
    if (cflag & CMSPAR)
        return (cflag & PARODD) ? MARKPARITY : SPACEPARITY;
    return (cflag & PARODD) ? ODDPARITY : EVENPARITY;
}

} // namespace

// Bytes pass unchanged in both directions, without flow control, and reads
// return at once with what has arrived.
void MakeRaw(termios& settings)
{
    cfmakeraw(&settings);
    settings.c_iflag &= ~(IXOFF | IXANY);
    settings.c_cflag &= ~CRTSCTS;
    // CLOCAL makes the line ignore modem status, so a dropped carrier does not hang up the port;
    // without CREAD nothing would be received.
    settings.c_cflag |= CLOCAL | CREAD;
    // Must follow cfmakeraw, which sets VMIN to 1 in glibc and would make a read wait for a byte.
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
}

// Stops at the first unsupported field, so `why` names one reason only, and it is left untouched
// on success.
int CheckDcb(const DCB& dcb, std::string& why)
{
    if (!settableSpeed(dcb.BaudRate)) {
        why = "speed " + std::to_string(dcb.BaudRate) + " is not supported";
        return IE_BAUDRATE;
    }
    if (dcb.ByteSize < 5 || dcb.ByteSize > 8) {
        why = "byte size " + std::to_string(dcb.ByteSize) + " is not supported";
        return IE_BYTESIZE;
    }
    if (dcb.Parity > SPACEPARITY) {
        why = "parity " + std::to_string(dcb.Parity) + " is not supported";
        return IE_DEFAULT;
    }
    // termios has the single flag CSTOPB for one or two stop bits, so 1.5 cannot be expressed.
    if (dcb.StopBits != ONESTOPBIT && dcb.StopBits != TWOSTOPBITS) {
        why = dcb.StopBits == ONE5STOPBITS ? std::string("1.5 stop bits are not supported")
                                           : "stop bits " + std::to_string(dcb.StopBits) + " are not supported";
        return IE_DEFAULT;
    }
    // Linux termios has no DSR/DTR flow control; pretending would lose data.
    if (dcb.fOutxDsrFlow || dcb.fDtrflow) {
        why = "DSR/DTR flow control is not available";
        return IE_DEFAULT;
    }
    return 0;
}

void DcbToTermios(const DCB& dcb, termios& settings)
{
    // A speed outside the table keeps the output speed already in `settings`; a DCB that passed
    // CheckDcb never needs this.
    const speed_t speed = settableSpeed(dcb.BaudRate).value_or(cfgetospeed(&settings));
    MakeRaw(settings);
    // MakeRaw leaves CS8 set and CSTOPB as it was, so the old bits go before the new ones are ORed
    // in; CS7 over CS8 would still read as 8 bits. Seven bits, even parity and two stop bits end
    // as CS7 | PARENB | CSTOPB.
    settings.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    settings.c_cflag |= byteSizeFlag(dcb.ByteSize) | parityFlags(dcb.Parity);
    if (dcb.StopBits == TWOSTOPBITS)
        settings.c_cflag |= CSTOPB;
    // Linux has one flag for RTS/CTS flow control in both directions.
    if (dcb.fOutxCtsFlow || dcb.fRtsflow)
        settings.c_cflag |= CRTSCTS;
    settings.c_iflag &= ~(INPCK | IXON | IXOFF);
    if (dcb.fParity)
        settings.c_iflag |= INPCK;
    // IXON lets a received XOFF pause output, and the driver then consumes those characters
    // instead of passing them on; IXOFF makes the driver send them as its input queue fills and
    // drains.
    if (dcb.fOutX)
        settings.c_iflag |= IXON;
    if (dcb.fInX)
        settings.c_iflag |= IXOFF;
    settings.c_cc[VSTART] = static_cast<cc_t>(dcb.XonChar);
    settings.c_cc[VSTOP] = static_cast<cc_t>(dcb.XoffChar);
    cfsetispeed(&settings, speed);
    cfsetospeed(&settings, speed);
}

void DcbFromTermios(const termios& settings, DCB& dcb)
{
    // Only the output speed is read, as DcbToTermios sets both directions alike.
    dcb.BaudRate = baudOf(cfgetospeed(&settings));
    dcb.ByteSize = byteSizeOf(settings.c_cflag);
    dcb.Parity = parityOf(settings.c_cflag);
    dcb.StopBits = (settings.c_cflag & CSTOPB) ? TWOSTOPBITS : ONESTOPBIT;
    dcb.fBinary = 1;
    dcb.fParity = (settings.c_iflag & INPCK) ? 1 : 0;
    dcb.fOutxCtsFlow = (settings.c_cflag & CRTSCTS) ? 1 : 0;
    // One flag serves both fields, so a DCB that set only fOutxCtsFlow reads back with fRtsflow
    // set too.
    dcb.fRtsflow = dcb.fOutxCtsFlow;
    dcb.fOutxDsrFlow = 0;
    dcb.fDtrflow = 0;
    dcb.fOutX = (settings.c_iflag & IXON) ? 1 : 0;
    dcb.fInX = (settings.c_iflag & IXOFF) ? 1 : 0;
    dcb.XonChar = static_cast<char>(settings.c_cc[VSTART]);
    dcb.XoffChar = static_cast<char>(settings.c_cc[VSTOP]);
}

// Needed because tcsetattr reports success when any of the requested changes took, so only a
// comparison with the settings read back shows a partial refusal.
std::string SettingsNotTaken(const termios& wanted, const termios& actual)
{
    std::string names;
    const auto check = [&names](bool same, const char* name) {
        if (!same)
            names += (names.empty() ? "" : ", ") + std::string(name);
    };
    const auto cflagSame = [&](tcflag_t mask) { return (wanted.c_cflag & mask) == (actual.c_cflag & mask); };
    const auto iflagSame = [&](tcflag_t mask) { return (wanted.c_iflag & mask) == (actual.c_iflag & mask); };
    const auto ccSame = [&](int index) { return wanted.c_cc[index] == actual.c_cc[index]; };
    const bool parityOn = wanted.c_cflag & PARENB;

    check(cfgetospeed(&wanted) == cfgetospeed(&actual) && cfgetispeed(&wanted) == cfgetispeed(&actual),
          "speed");
    check(cflagSame(CSIZE), "byte size");
    // The kind of parity counts only when parity is wanted. A device that drops CMSPAR from mark
    // parity is left with PARENB | PARODD, which is odd parity, and is reported here.
    check(cflagSame(PARENB) && (!parityOn || cflagSame(PARODD | CMSPAR)), "parity");
    check(cflagSame(CSTOPB), "stop bits");
    check(cflagSame(CRTSCTS), "RTS/CTS flow control");
    check(iflagSame(INPCK), "parity check");
    // The two characters are compared even with flow control off, since DcbToTermios always writes
    // them.
    check(iflagSame(IXON | IXOFF) && ccSame(VSTART) && ccSame(VSTOP), "XON/XOFF flow control");
    // Any of these left wrong would change the data or the timing of reads: ICANON holds input
    // back until a line ends, ECHO sends it back, and OPOST may rewrite output.
    check(cflagSame(CLOCAL | CREAD) && (wanted.c_lflag & (ICANON | ECHO | ISIG | IEXTEN)) ==
              (actual.c_lflag & (ICANON | ECHO | ISIG | IEXTEN)) &&
              (wanted.c_oflag & OPOST) == (actual.c_oflag & OPOST) && ccSame(VMIN) && ccSame(VTIME),
          "raw mode");
    return names;
}
