#pragma once

// Serial communications over termios. Ports are named "COM1" to "COM9"; the port
// map says which device each name opens. Ids are small numbers; every error is a
// negative result, and the reason goes to the debugger output with the system's
// own text. A device that OpenComm cannot open or take is also told as a warning.
#include "platform/Types.h"

#include <cstdint>
#include <functional>
#include <string>

// Results.
constexpr int IE_BADID = -1;     // unknown port name, or an id that names no open port
constexpr int IE_OPEN = -2;      // the port is open already
constexpr int IE_NOPEN = -3;     // the device has gone away
constexpr int IE_MEMORY = -4;
constexpr int IE_DEFAULT = -5;   // a setting the device refused
constexpr int IE_HARDWARE = -10; // the device could not be opened
constexpr int IE_BYTESIZE = -11;
constexpr int IE_BAUDRATE = -12;

constexpr BYTE NOPARITY = 0;
constexpr BYTE ODDPARITY = 1;
constexpr BYTE EVENPARITY = 2;
constexpr BYTE MARKPARITY = 3;
constexpr BYTE SPACEPARITY = 4;

constexpr BYTE ONESTOPBIT = 0;
constexpr BYTE ONE5STOPBITS = 1;
constexpr BYTE TWOSTOPBITS = 2;

// EscapeCommFunction
constexpr int SETXOFF = 1;
constexpr int SETXON = 2;
constexpr int SETRTS = 3;
constexpr int CLRRTS = 4;
constexpr int SETDTR = 5;
constexpr int CLRDTR = 6;

// WM_COMMNOTIFY flags
constexpr WORD CN_RECEIVE = 0x0001;
constexpr WORD CN_TRANSMIT = 0x0002;
constexpr WORD CN_EVENT = 0x0004;

// The line settings record. BaudRate is in baud, except that 64000 stands for
// 115200 baud, which does not fit its 16 bits.
struct DCB {
    BYTE Id = 0;
    UINT BaudRate = 0;
    BYTE ByteSize = 8;
    BYTE Parity = NOPARITY;
    BYTE StopBits = ONESTOPBIT;
    UINT RlsTimeout = 0;
    UINT CtsTimeout = 0;
    UINT DsrTimeout = 0;
    BYTE fBinary = 1;
    BYTE fRtsDisable = 0;
    BYTE fParity = 0;
    BYTE fOutxCtsFlow = 0;
    BYTE fOutxDsrFlow = 0;
    BYTE fDtrDisable = 0;
    BYTE fOutX = 0;
    BYTE fInX = 0;
    BYTE fPeChar = 0;
    BYTE fNull = 0;
    BYTE fChEvt = 0;
    BYTE fDtrflow = 0;
    BYTE fRtsflow = 0;
    char XonChar = 0x11;
    char XoffChar = 0x13;
    UINT XonLim = 0;
    UINT XoffLim = 0;
    char PeChar = 0;
    char EofChar = 0;
    char EvtChar = 0;
    UINT TxDelay = 0;
};

// The id (0 or more) of the opened port, or a negative result. A device marked for
// another holder's use alone is tried again for up to a quarter of a second, the
// time the far end of a pseudo-terminal takes to clear the mark of a killed holder.
std::int16_t OpenComm(const char* name, UINT inQueue, UINT outQueue);
// Why the last OpenComm failed ("COM1 (/dev/ttyS0): cannot open the device: No such
// file or directory"), for a caller that tells its user itself; empty after one that
// succeeded.
std::string OpenCommFailure();
// 0, or negative. The device gets its original settings back.
std::int16_t CloseComm(std::int16_t id);
std::int16_t GetCommState(std::int16_t id, DCB* dcb);
// Applies dcb->Id's settings and reads them back; a setting that did not take is
// a failure.
std::int16_t SetCommState(const DCB* dcb);
// queue 0 discards what waits to be sent, 1 what has been received.
std::int16_t FlushComm(std::int16_t id, std::int16_t queue);
// The number of bytes queued, or negative.
std::int16_t WriteComm(std::int16_t id, const void* buffer, std::int16_t count);
// Returns at once with what has arrived, up to `count`; the number taken. On an
// error minus the number taken before it, or -1 when nothing was.
std::int16_t ReadComm(std::int16_t id, void* buffer, std::int16_t count);
// Waits, without returning to the event loop, until the port has bytes to read or
// `ms` milliseconds have passed since the tick count `noted`, on the clock in use.
// TRUE when there is input. An id that names no open port, or a device that went
// away, only waits out the time, so that a caller polling in a loop never spins.
BOOL WaitCommInput(std::int16_t id, DWORD noted, DWORD ms);
// Called with every block of bytes written to (`toDevice`) or read from an open
// port, for a transcript of the line; an empty function records nothing.
using CommRecorder = std::function<void(std::int16_t id, bool toDevice, const char* bytes, int count)>;
void SetCommRecorder(CommRecorder recorder);
// "COM1" for the open port `id`.
std::string CommPortLabel(std::int16_t id);

// Whether the device of the open port `id` has gone away (hung up, unplugged), as
// a read or write found; false for an id that names no open port.
bool CommPortGone(std::int16_t id);
// 0, or negative (also on a device without modem lines, such as a pseudo-terminal).
std::int32_t EscapeCommFunction(std::int16_t id, std::int16_t function);
// Posts WM_COMMNOTIFY (wParam id, lParam CN_RECEIVE) to `hwnd` when bytes arrive.
// A negative inTrigger asks for no receive notification. In the Qt part of the
// platform layer (CommNotification.cpp), since it watches from Qt's event loop.
BOOL EnableCommNotification(std::int16_t id, HWND hwnd, std::int16_t inTrigger,
                            std::int16_t outTrigger);

// For a handler of a signal that ends the program, with async-signal-safe calls
// alone: every open port gets the settings it had before it was opened and is no
// longer exclusive (its lock goes with the process); a port with farewell bytes
// gets them first, unless the signal came in the middle of a write to it, where
// they would land inside other bytes. The number of ports.
int RestoreCommPortsInSignalHandler();
// Bytes that RestoreCommPortsInSignalHandler sends on the open port `id` (the
// adapter's way back from its CAPI mode); null for none. `bytes` must outlive the
// port, as a literal does.
void SetCommFarewell(std::int16_t id, const char* bytes);

// The port map: COMn opens /dev/ttyS(n-1) unless set otherwise.
void SetCommPortDevice(int portNumber, const std::string& devicePath);
std::string CommPortDevice(int portNumber);
// Takes "COMn=DEVICE" lines of section [ports] of win.ini in the Windows directory.
void LoadCommPortMap();
// Parses a "COMn=DEVICE" option value; false when it is not of that form.
bool SetCommPortFromOption(const std::string& option);
// Takes a --port value "COMn=DEVICE" for n from 1 to 4, the ports that the line and
// the settings file can name; otherwise leaves the map as it was and answers why, in
// the words that the programs' users read. Empty when taken.
std::string TakeCommPortOption(const std::string& option);
