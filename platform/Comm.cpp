// Serial comm over termios. Each open port is a record holding its descriptor,
// the device's settings from before the open (put back on close) and the DCB
// fields that termios has no place for. The receive watch needs Qt's event loop
// and lives apart (CommNotification.cpp), told of reads and of ports that went
// away through a hook, so that vemtix-msn opens ports without Qt. Everything runs
// on the thread of the event loop.
#include "platform/Comm.h"
#include "platform/Clock.h"
#include "platform/CommPort.h"
#include "platform/CommWatch.h"
#include "platform/DebugOutput.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

namespace {

// How long WriteComm waits in all for room in a full kernel queue.
constexpr std::chrono::milliseconds kWriteWait{100};
// How long CloseComm waits for queued bytes to leave before the old settings
// (perhaps another speed) come back. Flow control may hold them forever.
constexpr int kDrainWaitMs = 500;
// How long OpenComm keeps trying a device that is marked for another holder's use
// alone. A holder killed without closing leaves a pseudo-terminal marked until the
// program at its other end (such as ta-sim) finds the holder's lock gone and clears
// the mark, which takes it a few milliseconds.
constexpr int kMarkedWaitMs = 250;
// How long a signal handler lets the farewell bytes leave.
constexpr int kFarewellDrainMs = 100;
// Not an IE_ result: the device was marked exclusive, and OpenComm tries again.
constexpr int kMarked = 1;

struct CommPort {
    int fd = -1;
    int number = 0;
    std::string device;
    termios original{};
    // Whether this port set TIOCEXCL, a flag of the device shared by all its
    // holders, and so whether it may clear it.
    bool exclusive = false;
    // The last DCB that SetCommState applied (the defaults at open): it keeps the
    // fields that termios has no place for; what termios holds is read afresh.
    DCB lastSet;
    // The device went away; every call but CloseComm fails from then on.
    bool dead = false;
    // For a signal handler: what to send before the port is restored, and whether
    // a write to the device is under way.
    std::atomic<const char*> farewell{nullptr};
    std::atomic<bool> writing{false};
};

std::array<std::unique_ptr<CommPort>, kMaxCommPorts> g_ports;
// Set by the receive watch when it starts its first watch.
CommWatchHook g_watchHook = nullptr;

std::string portName(const CommPort& port)
{
    return "COM" + std::to_string(port.number) + " (" + port.device + ")";
}

void debugLine(const char* call, const std::string& where, const std::string& what)
{
    OutputDebugString((std::string(call) + ": " + where + ": " + what + "\n").c_str());
}

void debugFailure(const char* call, const std::string& where, const std::string& what, int error)
{
    OutputDebugString(CommFailureText(call, where, what, error).c_str());
}

// Why the last OpenComm failed, for OpenCommFailure.
std::string g_openFailure;

std::string failureReason(const std::string& what, int error)
{
    std::string text = what + ": " + std::strerror(error);
    if (error == EACCES || error == EPERM)
        text += " (the user must be in the dialout group to use serial ports)";
    return text;
}

// A device that cannot be opened is told to the user as well: the caller, such as
// the line bring-up, may only fail without a word.
void openFailure(const std::string& where, const std::string& what, int error)
{
    std::string text = CommFailureText("OpenComm", where, what, error);
    debugFailure("OpenComm", where, what, error);
    text.pop_back();
    OutputWarning(text);
    g_openFailure = where + ": " + failureReason(what, error);
}

// A port refused before its device is tried: told to the debugger output only.
std::int16_t openRefused(const std::string& where, const std::string& what, int result)
{
    debugLine("OpenComm", where, what);
    g_openFailure = where + ": " + what;
    return static_cast<std::int16_t>(result);
}

// A name as given, safe to log whatever bytes it holds.
std::string quotedName(const char* name)
{
    if (!name)
        return "(null)";
    constexpr std::size_t kShown = 16;
    std::string quoted = "\"";
    std::size_t length = 0;
    for (; length < kShown && name[length]; ++length) {
        const auto byte = static_cast<unsigned char>(name[length]);
        if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\') {
            quoted += static_cast<char>(byte);
        } else {
            static const char hex[] = "0123456789abcdef";
            quoted += {'\\', 'x', hex[byte >> 4], hex[byte & 0xF]};
        }
    }
    return quoted + (name[length] ? "\"..." : "\"");
}

bool isVanished(int error)
{
    return error == EIO || error == ENXIO || error == ENODEV;
}

bool hungUp(int fd)
{
    pollfd state{fd, POLLIN, 0};
    return poll(&state, 1, 0) > 0 && (state.revents & (POLLHUP | POLLERR | POLLNVAL));
}

std::int16_t idOf(const CommPort& port)
{
    for (std::size_t id = 0; id < kMaxCommPorts; ++id) {
        if (g_ports[id].get() == &port)
            return static_cast<std::int16_t>(id);
    }
    return -1;
}

void tellWatch(const CommPort& port, CommWatchEvent event)
{
    if (g_watchHook)
        g_watchHook(idOf(port), event);
}

// Told once, to the user too: the driver only sees its calls fail from now on.
void markDead(CommPort& port)
{
    if (!port.dead)
        OutputWarning(portName(port) + ": the device has gone away; the port is of no use until it is closed");
    port.dead = true;
    tellWatch(port, CommWatchEvent::Gone);
}

// Logs a failed system call; a device that went away leaves the port dead.
int systemFailure(CommPort& port, const char* call, const std::string& what, int error,
                  int otherwise)
{
    debugFailure(call, portName(port), what, error);
    if (!isVanished(error))
        return otherwise;
    markDead(port);
    return IE_NOPEN;
}

// The port with this id whose device is still there; otherwise null, with the
// result for the caller in `failure` and the reason logged.
CommPort* livePort(std::int16_t id, const char* call, int& failure)
{
    if (id < 0 || static_cast<std::size_t>(id) >= kMaxCommPorts || !g_ports[id]) {
        debugLine(call, "port id " + std::to_string(id), "no port is open with this id");
        failure = IE_BADID;
        return nullptr;
    }
    CommPort* port = g_ports[id].get();
    if (port->dead) {
        debugLine(call, portName(*port), "the device has gone away");
        failure = IE_NOPEN;
        return nullptr;
    }
    return port;
}

// --- open and close ---

void releaseDevice(CommPort& port)
{
    if (port.exclusive)
        ioctl(port.fd, TIOCNXCL);
    flock(port.fd, LOCK_UN);
    close(port.fd);
}

// Whether another holder has set TIOCEXCL on the device: root's opens pass that
// flag, so it is asked for after the open. A kernel without TIOCGEXCL cannot say.
bool heldExclusively(int fd)
{
    int exclusive = 0;
    return ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0;
}

// Makes the opened device ours alone and raw. The IE_ result, or kMarked when the
// device is marked for another holder and `lastTry` is false.
int takeDevice(CommPort& port, bool lastTry)
{
    const std::string where = portName(port);
    if (tcgetattr(port.fd, &port.original) != 0) {
        openFailure(where, "not a serial device", errno);
        return IE_HARDWARE;
    }
    if (heldExclusively(port.fd)) {
        if (!lastTry)
            return kMarked;
        openFailure(where, "the device is in use by another program", EBUSY);
        return IE_OPEN;
    }
    // flock binds root too; TIOCEXCL only keeps out other users' opens.
    if (flock(port.fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        const bool held = error == EWOULDBLOCK;
        openFailure(where, held ? "the device is in use by another program" : "cannot lock the device", error);
        return held ? IE_OPEN : IE_HARDWARE;
    }
    if (ioctl(port.fd, TIOCEXCL) != 0) {
        openFailure(where, "cannot take the device exclusively", errno);
        return IE_HARDWARE;
    }
    port.exclusive = true;
    termios raw = port.original;
    MakeRaw(raw);
    if (tcsetattr(port.fd, TCSANOW, &raw) != 0) {
        openFailure(where, "cannot set raw mode", errno);
        return IE_HARDWARE;
    }
    return 0;
}

std::unique_ptr<CommPort> openDevice(int number, const std::string& device, bool lastTry, int& result)
{
    auto port = std::make_unique<CommPort>();
    port->number = number;
    port->device = device;
    port->fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (port->fd < 0) {
        const int error = errno;
        const bool held = error == EBUSY;
        if (held && !lastTry) {
            result = kMarked;
            return nullptr;
        }
        openFailure(portName(*port), held ? "the device is in use by another program" : "cannot open the device",
                    error);
        // TIOCEXCL refuses further opens with EBUSY: the device is someone else's.
        result = held ? IE_OPEN : IE_HARDWARE;
        return nullptr;
    }
    result = takeDevice(*port, lastTry);
    if (result != 0) {
        releaseDevice(*port);
        return nullptr;
    }
    return port;
}

bool isPortOpen(int number)
{
    for (const auto& port : g_ports) {
        if (port && port->number == number)
            return true;
    }
    return false;
}

// True when the output queue emptied in time (or the device cannot tell).
bool waitForOutputToDrain(int fd)
{
    for (int waited = 0; waited < kDrainWaitMs; waited += 5) {
        int queued = 0;
        if (ioctl(fd, TIOCOUTQ, &queued) != 0 || queued == 0)
            return true;
        const timespec pause{0, 5'000'000};
        nanosleep(&pause, nullptr);
    }
    return false;
}

void restoreDevice(CommPort& port)
{
    // What flow control still holds back (CTS low, XOFF) would keep close()
    // waiting for it, and the old settings could send it at another speed. Only
    // then: a pseudo-terminal reports an empty queue while it still hands bytes
    // over, and a flush would lose them.
    if (!waitForOutputToDrain(port.fd))
        tcflush(port.fd, TCOFLUSH);
    if (tcsetattr(port.fd, TCSANOW, &port.original) != 0 && !isVanished(errno))
        debugFailure("CloseComm", portName(port), "cannot restore the device's settings", errno);
}

// --- settings ---

// Puts back what SetCommState found, so that a refused setting leaves no half
// of itself behind.
void putBack(CommPort& port, const termios& before)
{
    tcsetattr(port.fd, TCSANOW, &before);
}

// tcsetattr succeeds when any one of the settings took, hence the read back.
int applySettings(CommPort& port, const termios& before, const termios& wanted)
{
    if (tcsetattr(port.fd, TCSANOW, &wanted) != 0)
        return systemFailure(port, "SetCommState", "cannot apply the settings", errno, IE_DEFAULT);
    termios actual{};
    if (tcgetattr(port.fd, &actual) != 0)
        return systemFailure(port, "SetCommState", "cannot read the settings back", errno, IE_DEFAULT);
    const std::string notTaken = SettingsNotTaken(wanted, actual);
    if (notTaken.empty())
        return 0;
    debugLine("SetCommState", portName(port), "the device did not take the " + notTaken);
    putBack(port, before);
    return IE_DEFAULT;
}

int setModemLine(CommPort& port, int line, bool on)
{
    if (ioctl(port.fd, on ? TIOCMBIS : TIOCMBIC, &line) == 0)
        return 0;
    // A device without modem lines, such as a pseudo-terminal, has nothing to drive.
    if (errno == ENOTTY || errno == EINVAL)
        return 0;
    return systemFailure(port, "SetCommState", line == TIOCM_DTR ? "cannot drive DTR" : "cannot drive RTS",
                         errno, IE_DEFAULT);
}

// A line is driven only when its wish changes, so that settings given again do
// not undo what EscapeCommFunction did to it since.
int applyModemLines(CommPort& port, const DCB& dcb)
{
    if ((dcb.fDtrDisable != 0) != (port.lastSet.fDtrDisable != 0)) {
        if (const int result = setModemLine(port, TIOCM_DTR, !dcb.fDtrDisable); result != 0)
            return result;
    }
    if ((dcb.fRtsDisable != 0) != (port.lastSet.fRtsDisable != 0))
        return setModemLine(port, TIOCM_RTS, !dcb.fRtsDisable);
    return 0;
}

// --- transfer ---

class Deadline {
public:
    explicit Deadline(std::chrono::milliseconds length) : m_end(std::chrono::steady_clock::now() + length) {}
    int RemainingMs() const
    {
        using std::chrono::milliseconds;
        const auto left = std::chrono::ceil<milliseconds>(m_end - std::chrono::steady_clock::now());
        return left.count() > 0 ? static_cast<int>(left.count()) : 0;
    }

private:
    std::chrono::steady_clock::time_point m_end;
};

// Waits for room in the device's queue; false when time is up or the device
// hung up (the port is dead then).
bool waitForRoom(CommPort& port, const Deadline& deadline)
{
    for (;;) {
        const int left = deadline.RemainingMs();
        if (left <= 0)
            return false;
        pollfd state{port.fd, POLLOUT, 0};
        const int ready = poll(&state, 1, left);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        if (state.revents & (POLLHUP | POLLERR | POLLNVAL)) {
            debugLine("WriteComm", portName(port), "the device hung up");
            markDead(port);
            return false;
        }
        return true;
    }
}

// A terminal never raises SIGPIPE, unlike a pipe or a socket, and OpenComm
// takes nothing but terminals.
int writeBytes(CommPort& port, const char* bytes, int count)
{
    const Deadline deadline(kWriteWait);
    int written = 0;
    port.writing.store(true, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    struct Done {
        CommPort& port;
        ~Done()
        {
            std::atomic_signal_fence(std::memory_order_seq_cst);
            port.writing.store(false, std::memory_order_relaxed);
        }
    } done{port};
    while (written < count) {
        const ssize_t result = write(port.fd, bytes + written, static_cast<std::size_t>(count - written));
        if (result > 0) {
            written += static_cast<int>(result);
            continue;
        }
        if (result < 0 && errno == EINTR)
            continue;
        if (result < 0 && errno != EAGAIN) {
            const int failure = systemFailure(port, "WriteComm", "cannot write", errno, IE_DEFAULT);
            return written > 0 ? written : failure;
        }
        if (!waitForRoom(port, deadline))
            break;
    }
    if (port.dead && written == 0)
        return IE_NOPEN;
    if (written < count && !port.dead) {
        debugLine("WriteComm", portName(port), "the device's queue took only " + std::to_string(written) +
                  " of " + std::to_string(count) + " bytes");
    }
    return written;
}

// One read of what has arrived: the number of bytes, 0 when nothing more waits,
// or -1 when the device failed or hung up (the port is dead then, or the failure
// logged).
int readOnce(CommPort& port, char* bytes, int count)
{
    for (;;) {
        const ssize_t result = read(port.fd, bytes, static_cast<std::size_t>(count));
        if (result > 0)
            return static_cast<int>(result);
        if (result < 0 && errno == EINTR)
            continue;
        if ((result < 0 && errno == EAGAIN) || (result == 0 && !hungUp(port.fd)))
            return 0;
        if (result == 0) {
            debugLine("ReadComm", portName(port), "the device hung up");
            markDead(port);
        } else {
            systemFailure(port, "ReadComm", "cannot read", errno, -1);
        }
        return -1;
    }
}

} // namespace

// --- the pieces in CommPort.h ---

std::string CommFailureText(const char* call, const std::string& port, const std::string& what, int error)
{
    return std::string(call) + ": " + port + ": " + failureReason(what, error) + "\n";
}

// --- the API ---

std::int16_t OpenComm(const char* name, UINT inQueue, UINT outQueue)
{
    // The kernel's own buffers serve as the queues.
    static_cast<void>(inQueue);
    static_cast<void>(outQueue);
    g_openFailure.clear();
    const int number = name ? CommPortNumber(name) : 0;
    if (number == 0)
        return openRefused(quotedName(name), "not a port name (COM1 to COM9)", IE_BADID);
    const std::string device = CommPortDevice(number);
    if (device.empty())
        return openRefused("COM" + std::to_string(number), "no device is mapped to this port", IE_BADID);
    const std::string where = "COM" + std::to_string(number) + " (" + device + ")";
    if (isPortOpen(number))
        return openRefused(where, "the port is open already", IE_OPEN);
    std::size_t id = 0;
    while (id < kMaxCommPorts && g_ports[id])
        ++id;
    if (id == kMaxCommPorts)
        return openRefused(where, "too many ports are open", IE_MEMORY);
    int result = 0;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(kMarkedWaitMs);
    for (;;) {
        const bool lastTry = std::chrono::steady_clock::now() >= giveUp;
        g_ports[id] = openDevice(number, device, lastTry, result);
        if (g_ports[id] || result != kMarked)
            break;
        const timespec pause{0, 5'000'000};
        nanosleep(&pause, nullptr);
    }
    return g_ports[id] ? static_cast<std::int16_t>(id) : static_cast<std::int16_t>(result);
}

std::string OpenCommFailure()
{
    return g_openFailure;
}

std::int16_t CloseComm(std::int16_t id)
{
    if (id < 0 || static_cast<std::size_t>(id) >= kMaxCommPorts || !g_ports[id]) {
        debugLine("CloseComm", "port id " + std::to_string(id), "no port is open with this id");
        return IE_BADID;
    }
    CommPort& port = *g_ports[id];
    tellWatch(port, CommWatchEvent::Gone);
    if (!port.dead)
        restoreDevice(port);
    releaseDevice(port);
    g_ports[id].reset();
    return 0;
}

std::int16_t GetCommState(std::int16_t id, DCB* dcb)
{
    int failure = 0;
    CommPort* port = livePort(id, "GetCommState", failure);
    if (!port)
        return static_cast<std::int16_t>(failure);
    if (!dcb) {
        debugLine("GetCommState", portName(*port), "no DCB given");
        return IE_DEFAULT;
    }
    termios settings{};
    if (tcgetattr(port->fd, &settings) != 0)
        return static_cast<std::int16_t>(
            systemFailure(*port, "GetCommState", "cannot read the settings", errno, IE_DEFAULT));
    DCB state = port->lastSet;
    DcbFromTermios(settings, state);
    state.Id = static_cast<BYTE>(id);
    *dcb = state;
    return 0;
}

std::int16_t SetCommState(const DCB* dcb)
{
    if (!dcb) {
        debugLine("SetCommState", "-", "no DCB given");
        return IE_DEFAULT;
    }
    int failure = 0;
    CommPort* port = livePort(dcb->Id, "SetCommState", failure);
    if (!port)
        return static_cast<std::int16_t>(failure);
    std::string why;
    if (const int refused = CheckDcb(*dcb, why); refused != 0) {
        debugLine("SetCommState", portName(*port), why);
        return static_cast<std::int16_t>(refused);
    }
    termios before{};
    if (tcgetattr(port->fd, &before) != 0)
        return static_cast<std::int16_t>(
            systemFailure(*port, "SetCommState", "cannot read the settings", errno, IE_DEFAULT));
    termios wanted = before;
    DcbToTermios(*dcb, wanted);
    if (const int result = applySettings(*port, before, wanted); result != 0)
        return static_cast<std::int16_t>(result);
    if (const int result = applyModemLines(*port, *dcb); result != 0) {
        if (!port->dead)
            putBack(*port, before);
        return static_cast<std::int16_t>(result);
    }
    port->lastSet = *dcb;
    return 0;
}

std::int16_t FlushComm(std::int16_t id, std::int16_t queue)
{
    int failure = 0;
    CommPort* port = livePort(id, "FlushComm", failure);
    if (!port)
        return static_cast<std::int16_t>(failure);
    if (queue != 0 && queue != 1) {
        debugLine("FlushComm", portName(*port), "no queue " + std::to_string(queue));
        return IE_DEFAULT;
    }
    if (tcflush(port->fd, queue == 0 ? TCOFLUSH : TCIFLUSH) != 0)
        return static_cast<std::int16_t>(
            systemFailure(*port, "FlushComm", "cannot discard the queue", errno, IE_DEFAULT));
    if (queue == 1)
        tellWatch(*port, CommWatchEvent::Taken);
    return 0;
}

namespace {

CommRecorder g_recorder;

void record(std::int16_t id, bool toDevice, const void* bytes, int count)
{
    if (g_recorder && count > 0)
        g_recorder(id, toDevice, static_cast<const char*>(bytes), count);
}

} // namespace

void SetCommRecorder(CommRecorder recorder)
{
    g_recorder = std::move(recorder);
}

std::string CommPortLabel(std::int16_t id)
{
    const bool open = id >= 0 && static_cast<std::size_t>(id) < kMaxCommPorts && g_ports[id];
    return open ? "COM" + std::to_string(g_ports[id]->number) : "COM?";
}

std::int16_t WriteComm(std::int16_t id, const void* buffer, std::int16_t count)
{
    int failure = 0;
    CommPort* port = livePort(id, "WriteComm", failure);
    if (!port)
        return static_cast<std::int16_t>(failure);
    if (count <= 0)
        return 0;
    if (!buffer) {
        debugLine("WriteComm", portName(*port), "no bytes given");
        return IE_DEFAULT;
    }
    const int written = writeBytes(*port, static_cast<const char*>(buffer), count);
    record(id, true, buffer, written);
    return static_cast<std::int16_t>(written);
}

std::int16_t ReadComm(std::int16_t id, void* buffer, std::int16_t count)
{
    int failure = 0;
    CommPort* port = livePort(id, "ReadComm", failure);
    if (!port)
        return -1;
    int result = 0;
    if (count > 0 && !buffer) {
        debugLine("ReadComm", portName(*port), "no buffer given");
        result = -1;
    } else if (count > 0) {
        // One read takes all that the kernel holds: what comes later notifies again.
        result = readOnce(*port, static_cast<char*>(buffer), count);
        record(id, false, buffer, result);
    }
    if (!port->dead)
        tellWatch(*port, CommWatchEvent::Taken);
    return static_cast<std::int16_t>(result);
}

BOOL WaitCommInput(std::int16_t id, DWORD noted, DWORD ms)
{
    const bool open = id >= 0 && static_cast<std::size_t>(id) < kMaxCommPorts && g_ports[id] && !g_ports[id]->dead;
    if (!open) {
        CurrentClock().SleepUntil(noted, ms);
        return FALSE;
    }
    return CurrentClock().WaitReadable(g_ports[id]->fd, noted, ms) ? TRUE : FALSE;
}

std::int32_t EscapeCommFunction(std::int16_t id, std::int16_t function)
{
    int failure = 0;
    CommPort* port = livePort(id, "EscapeCommFunction", failure);
    if (!port)
        return failure;
    if (function == SETXOFF || function == SETXON) {
        if (tcflow(port->fd, function == SETXOFF ? TCOOFF : TCOON) == 0)
            return 0;
        return systemFailure(*port, "EscapeCommFunction", "cannot hold or release output", errno, IE_DEFAULT);
    }
    if (function < SETRTS || function > CLRDTR) {
        debugLine("EscapeCommFunction", portName(*port), "unknown function " + std::to_string(function));
        return IE_DEFAULT;
    }
    int line = (function == SETRTS || function == CLRRTS) ? TIOCM_RTS : TIOCM_DTR;
    const bool on = function == SETRTS || function == SETDTR;
    if (ioctl(port->fd, on ? TIOCMBIS : TIOCMBIC, &line) == 0)
        return 0;
    const int error = errno;
    const std::string what = std::string("cannot ") + (on ? "raise " : "drop ") +
                             (line == TIOCM_RTS ? "RTS" : "DTR") +
                             (error == ENOTTY || error == EINVAL ? " (the device has no modem lines)" : "");
    return systemFailure(*port, "EscapeCommFunction", what, error, IE_DEFAULT);
}

// --- for the receive watch, in CommWatch.h ---

void SetCommWatchHook(CommWatchHook hook)
{
    g_watchHook = hook;
}

int LiveCommDescriptor(std::int16_t id, const char* call)
{
    int failure = 0;
    const CommPort* port = livePort(id, call, failure);
    return port ? port->fd : -1;
}

std::string CommPortName(std::int16_t id)
{
    const bool open = id >= 0 && static_cast<std::size_t>(id) < kMaxCommPorts && g_ports[id];
    return open ? portName(*g_ports[id]) : "port id " + std::to_string(id);
}

void MarkCommPortDead(std::int16_t id)
{
    if (id >= 0 && static_cast<std::size_t>(id) < kMaxCommPorts && g_ports[id])
        markDead(*g_ports[id]);
}

bool CommPortGone(std::int16_t id)
{
    return id >= 0 && static_cast<std::size_t>(id) < kMaxCommPorts && g_ports[id] && g_ports[id]->dead;
}

void SetCommFarewell(std::int16_t id, const char* bytes)
{
    if (id >= 0 && static_cast<std::size_t>(id) < kMaxCommPorts && g_ports[id])
        g_ports[id]->farewell.store(bytes, std::memory_order_release);
}

namespace {

// Sends the farewell and gives it a moment to leave before the old settings
// (perhaps another speed) come back; a full queue takes none of it.
void sayFarewellInSignalHandler(const CommPort& port)
{
    const char* farewell = port.farewell.load(std::memory_order_acquire);
    if (!farewell || port.writing.load(std::memory_order_relaxed))
        return;
    const std::size_t length = std::strlen(farewell);
    if (write(port.fd, farewell, length) != static_cast<ssize_t>(length))
        return;
    for (int waited = 0; waited < kFarewellDrainMs; waited += 5) {
        int queued = 0;
        if (ioctl(port.fd, TIOCOUTQ, &queued) != 0 || queued == 0)
            return;
        const timespec pause{0, 5'000'000};
        nanosleep(&pause, nullptr);
    }
}

} // namespace

int RestoreCommPortsInSignalHandler()
{
    int restored = 0;
    for (const auto& slot : g_ports) {
        const CommPort* port = slot.get();
        if (!port || port->fd < 0 || port->dead)
            continue;
        sayFarewellInSignalHandler(*port);
        tcsetattr(port->fd, TCSANOW, &port->original);
        if (port->exclusive)
            ioctl(port->fd, TIOCNXCL);
        ++restored;
    }
    return restored;
}
