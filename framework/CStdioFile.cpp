#include "framework/CStdioFile.h"

#include "platform/DebugOutput.h"
#include "platform/SignalChain.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef sigev_notify_thread_id
#define sigev_notify_thread_id _sigev_un._tid
#endif

namespace {

std::size_t countLineFeeds(const char* text, std::size_t length)
{
    std::size_t count = 0;
    const char* end = text + length;
    for (const char* at = text; (at = static_cast<const char*>(std::memchr(at, '\n', end - at))); ++at)
        ++count;
    return count;
}

// Copies `text` to `out` with each "\n" as "\r\n"; returns the bytes written.
std::size_t copyExpanded(const char* text, std::size_t length, char* out)
{
    char* to = out;
    const char* end = text + length;
    while (text < end) {
        const char* lineFeed = static_cast<const char*>(std::memchr(text, '\n', end - text));
        const char* stop = lineFeed ? lineFeed : end;
        std::memcpy(to, text, stop - text);
        to += stop - text;
        if (!lineFeed)
            break;
        *to++ = '\r';
        *to++ = '\n';
        text = lineFeed + 1;
    }
    return static_cast<std::size_t>(to - out);
}

std::atomic<CStdioFile*> g_keptFile{nullptr};

std::atomic<CStdioFile::WriteFunction> g_write{nullptr};

ssize_t writeBytes(int fd, const void* data, std::size_t length)
{
    const CStdioFile::WriteFunction write = g_write.load(std::memory_order_relaxed);
    return write ? write(fd, data, length) : ::write(fd, data, length);
}

// The write-out timer of the kept file. A real-time signal, which nothing else of
// the program or of Qt uses.
timer_t g_writeOutTimer{};
std::atomic<bool> g_bWriteOutTimer{false};
std::atomic<bool> g_bWriteOutArmed{false};
long g_writeOutNs = 0;
// When the timer's signal found the file in the middle of a member.
constexpr long kWriteOutRetryNs = 20'000'000;

int writeOutSignal()
{
    return SIGRTMIN + 1;
}

void armWriteOutTimerIn(long nanoseconds)
{
    g_bWriteOutArmed.store(true, std::memory_order_relaxed);
    itimerspec due{};
    due.it_value.tv_sec = nanoseconds / 1'000'000'000;
    due.it_value.tv_nsec = nanoseconds % 1'000'000'000;
    if (timer_settime(g_writeOutTimer, 0, &due, nullptr) != 0)
        g_bWriteOutArmed.store(false, std::memory_order_relaxed);
}

// What the write-out signal did before the timer took it (the fatal signals'
// handler): one sent by anyone but the timer still gets it.
struct sigaction g_previousAction {};

void onWriteOutTimer(int signal, siginfo_t* info, void* context)
{
    if (!info || info->si_code != SI_TIMER) {
        PassSignalOn(g_previousAction, signal, info, context);
        return;
    }
    const int saved = errno;
    g_bWriteOutArmed.store(false, std::memory_order_relaxed);
    CStdioFile* file = g_keptFile.load(std::memory_order_acquire);
    if (file && !file->WriteOutInTimerSignal())
        armWriteOutTimerIn(kWriteOutRetryNs);
    errno = saved;
}

} // namespace

class CStdioFile::BusyScope {
public:
    explicit BusyScope(CStdioFile& file) : m_file(file), m_bWas(file.m_bBusy.load(std::memory_order_relaxed))
    {
        m_file.m_bBusy.store(true, std::memory_order_relaxed);
        std::atomic_signal_fence(std::memory_order_seq_cst);
    }
    ~BusyScope()
    {
        std::atomic_signal_fence(std::memory_order_seq_cst);
        m_file.m_bBusy.store(m_bWas, std::memory_order_relaxed);
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    CStdioFile& m_file;
    bool m_bWas;
};

CStdioFile::CStdioFile() = default;

CStdioFile::~CStdioFile()
{
    StopKeeping();
    if (!IsOpen())
        return;
    try {
        Close();
    } catch (const CFileException& error) {
        OutputDebugString(("CStdioFile: " + error.GetErrorMessage() + "\n").c_str());
        Abort();
    }
}

BOOL CStdioFile::Open(const char* path, UINT flags, CFileException* error)
{
    auto fail = [&](int cause, int osError) {
        if (error)
            *error = CFileException(cause, osError, path ? path : "");
        return FALSE;
    };
    if (!path || !*path)
        return fail(CFileException::badPath, ENOENT);
    if (IsOpen())
        return fail(CFileException::generic, EBUSY);
    // Only writing is offered; nothing here reads files back.
    if (!(flags & modeWrite))
        return fail(CFileException::generic, EINVAL);
    const BusyScope busy(*this);
    // Anything but a regular file is refused before it is opened; the checks on
    // the descriptor below catch one swapped in meanwhile.
    struct stat found {};
    const bool noFollow = flags & modeNoFollow;
    if ((noFollow ? lstat(path, &found) : stat(path, &found)) == 0 && !S_ISREG(found.st_mode) &&
        !(noFollow && S_ISLNK(found.st_mode)))
        return fail(CFileException::invalidFile, S_ISDIR(found.st_mode) ? EISDIR : EINVAL);
    const int openFlags = O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | ((flags & modeCreate) ? O_CREAT : 0) |
                          (noFollow ? O_NOFOLLOW : 0);
    const mode_t mode = (flags & modeOwnerOnly) ? 0600 : 0666;
    int fd;
    do {
        fd = ::open(path, openFlags, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int osError = errno;
        return fail(CFileException::CauseFromOpenErrno(osError), osError);
    }
    // Nothing is emptied or changed before the file is known to be what it must be:
    // a regular file, and with modeOwnerOnly the user's own. The mode is set on the
    // descriptor, so that no other file can be swapped in under the name meanwhile.
    auto refuse = [&](int cause, int osError) {
        ::close(fd);
        return fail(cause, osError);
    };
    struct stat status {};
    if (fstat(fd, &status) != 0)
        return refuse(CFileException::generic, errno);
    if (!S_ISREG(status.st_mode))
        return refuse(CFileException::invalidFile, S_ISDIR(status.st_mode) ? EISDIR : EINVAL);
    if ((flags & modeOwnerOnly) && status.st_uid != geteuid())
        return refuse(CFileException::accessDenied, EPERM);
    if ((flags & modeCreate) && status.st_size != 0 && ftruncate(fd, 0) != 0)
        return refuse(CFileException::CauseFromOpenErrno(errno), errno);
    if ((flags & modeOwnerOnly) && (status.st_mode & 07777) != 0600 && fchmod(fd, 0600) != 0)
        return refuse(CFileException::CauseFromOpenErrno(errno), errno);
    m_path = path;
    m_bText = !(flags & typeBinary);
    m_start.store(0, std::memory_order_relaxed);
    m_used.store(0, std::memory_order_relaxed);
    m_refusedLines = 0;
    m_bToldKept = false;
    const off_t at = lseek(fd, 0, SEEK_CUR);
    m_bufferOffset.store(at > 0 ? at : 0, std::memory_order_relaxed);
    m_fd.store(fd, std::memory_order_release);
    return TRUE;
}

void CStdioFile::WriteString(const char* text)
{
    if (text)
        Append(text, std::strlen(text));
    else if (!IsOpen())
        ThrowError(EBADF);
}

void CStdioFile::WriteString(const std::string& text) { Append(text.data(), text.size()); }

void CStdioFile::WriteString(const char* text, std::size_t length)
{
    Append(text, length);
}

void CStdioFile::Append(const char* text, std::size_t length)
{
    if (!IsOpen())
        throw CFileException(CFileException::generic, EBADF, m_path);
    const BusyScope busy(*this);
    // The common case in one pass: room for the text even if every byte were a line feed.
    const std::size_t used = m_used.load(std::memory_order_relaxed);
    if (m_bText && length <= (kBufferSize - used) / 2) {
        const std::size_t expanded = copyExpanded(text, length, m_buffer.data() + used);
        m_used.store(used + expanded, std::memory_order_release);
        ArmWriteOutTimer();
        return;
    }
    const std::size_t lineFeeds = m_bText ? countLineFeeds(text, length) : 0;
    try {
        AppendLines(text, length, lineFeeds);
    } catch (const CFileException&) {
        // Whatever the caller does next, these lines never reach the file whole.
        m_refusedLines += lineFeeds;
        throw;
    }
    ArmWriteOutTimer();
}

void CStdioFile::AppendLines(const char* text, std::size_t length, std::size_t lineFeeds)
{
    const std::size_t expanded = length + lineFeeds;
    std::size_t used = m_used.load(std::memory_order_relaxed);
    if (expanded > kBufferSize - used) {
        // Kept bytes leave no room: the line is refused, as on a full disk.
        if (!Drain(true))
            ThrowError(EAGAIN);
        used = 0;
    }
    if (expanded <= kBufferSize - used) {
        if (lineFeeds == 0)
            std::memcpy(m_buffer.data() + used, text, length);
        else
            copyExpanded(text, length, m_buffer.data() + used);
        // Only now do the bytes count, for a signal handler too.
        m_used.store(used + expanded, std::memory_order_release);
        return;
    }
    // Longer than the whole buffer: straight through, the buffer being empty now.
    if (lineFeeds == 0) {
        WriteOut(text, length);
        return;
    }
    std::string converted(expanded, '\0');
    copyExpanded(text, length, converted.data());
    WriteOut(converted.data(), converted.size());
}

// Past an empty buffer; the buffer's place in the file moves on with each write. A
// file that takes no bytes for now fails it: the text is in no buffer to keep.
void CStdioFile::WriteOut(const char* data, std::size_t length)
{
    while (length > 0) {
        const ssize_t written = writeBytes(m_fd, data, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            ThrowError(written < 0 ? errno : ENOSPC);
        m_bufferOffset.fetch_add(written, std::memory_order_release);
        data += written;
        length -= static_cast<std::size_t>(written);
    }
}

bool CStdioFile::Drain(bool mayKeep)
{
    std::size_t start = m_start.load(std::memory_order_relaxed);
    const std::size_t used = m_used.load(std::memory_order_relaxed);
    while (start < used) {
        const ssize_t written = writeBytes(m_fd, m_buffer.data() + start, used - start);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && mayKeep) {
            if (!m_bToldKept) {
                m_bToldKept = true;
                OutputWarning("the file " + m_path + " takes no bytes for now; up to " +
                              std::to_string(kBufferSize / 1024) + " KB are kept for it");
            }
            return false;
        }
        if (written <= 0)
            ThrowError(written < 0 ? errno : ENOSPC);
        // Only what has not reached the file stays, so a later try neither loses
        // nor repeats a byte.
        start += static_cast<std::size_t>(written);
        m_start.store(start, std::memory_order_release);
    }
    m_bToldKept = false;
    if (used == 0)
        return true;
    // Emptied in an order that a signal handler, at any step, reads as "nothing left".
    m_used.store(0, std::memory_order_release);
    m_start.store(0, std::memory_order_release);
    m_bufferOffset.fetch_add(static_cast<off_t>(used), std::memory_order_release);
    return true;
}

void CStdioFile::WriteOutInSignalHandler() const noexcept
{
    const int fd = m_fd.load(std::memory_order_acquire);
    if (fd < 0)
        return;
    std::size_t start = m_start.load(std::memory_order_acquire);
    const std::size_t used = m_used.load(std::memory_order_acquire);
    if (start >= used)
        return;
    // A write that the signal interrupted after it had returned, but before its
    // bytes were taken off, has put them into the file already.
    const off_t at = lseek(fd, 0, SEEK_CUR);
    const off_t base = m_bufferOffset.load(std::memory_order_acquire);
    if (at > base && static_cast<std::size_t>(at - base) > start)
        start = std::min(used, static_cast<std::size_t>(at - base));
    while (start < used) {
        const ssize_t written = writeBytes(fd, m_buffer.data() + start, used - start);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        start += static_cast<std::size_t>(written);
    }
}

bool CStdioFile::WriteOutInTimerSignal() noexcept
{
    if (m_bBusy.load(std::memory_order_relaxed))
        return false;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    const int fd = m_fd.load(std::memory_order_acquire);
    if (fd < 0)
        return true;
    // The buffer's bytes stay where they are: the next member call that needs the
    // room empties it, as after any write-out.
    std::size_t start = m_start.load(std::memory_order_relaxed);
    const std::size_t used = m_used.load(std::memory_order_relaxed);
    while (start < used) {
        const ssize_t written = writeBytes(fd, m_buffer.data() + start, used - start);
        if (written < 0 && errno == EINTR)
            continue;
        // A failure is the next Flush's to report.
        if (written <= 0)
            break;
        start += static_cast<std::size_t>(written);
        m_start.store(start, std::memory_order_release);
    }
    return true;
}

std::size_t CStdioFile::UnwrittenLines() const
{
    const std::size_t start = m_start.load(std::memory_order_relaxed);
    const std::size_t used = m_used.load(std::memory_order_relaxed);
    return countLineFeeds(m_buffer.data() + start, used - start) + m_refusedLines;
}

void CStdioFile::Flush()
{
    if (!IsOpen())
        return;
    const BusyScope busy(*this);
    Drain(true);
}

void CStdioFile::KeepThroughFatalSignals()
{
    g_keptFile.store(this, std::memory_order_release);
}

void CStdioFile::StopKeeping()
{
    CStdioFile* self = this;
    g_keptFile.compare_exchange_strong(self, nullptr);
}

void CStdioFile::WriteOutKeptFileInSignalHandler() noexcept
{
    if (const CStdioFile* file = g_keptFile.load(std::memory_order_acquire))
        file->WriteOutInSignalHandler();
}

bool CStdioFile::WriteOutKeptFileWithin(unsigned ms)
{
    if (g_bWriteOutTimer.load())
        return true;
    struct sigaction action {};
    action.sa_sigaction = onWriteOutTimer;
    // Nothing else may run over the write-out, nor a write-out over a signal's work.
    sigfillset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_SIGINFO;
    if (sigaction(writeOutSignal(), &action, &g_previousAction) != 0)
        return false;
    sigevent event{};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = writeOutSignal();
    event.sigev_notify_thread_id = gettid();
    if (timer_create(CLOCK_MONOTONIC, &event, &g_writeOutTimer) != 0)
        return false;
    g_writeOutNs = static_cast<long>(ms) * 1'000'000;
    g_bWriteOutTimer.store(true);
    return true;
}

void CStdioFile::ArmWriteOutTimer() const
{
    if (g_bWriteOutTimer.load(std::memory_order_relaxed) && !g_bWriteOutArmed.load(std::memory_order_relaxed) &&
        g_keptFile.load(std::memory_order_relaxed) == this)
        armWriteOutTimerIn(g_writeOutNs);
}

void CStdioFile::SetWriteFunction(WriteFunction write)
{
    g_write.store(write, std::memory_order_relaxed);
}

void CStdioFile::Close()
{
    if (!IsOpen())
        return;
    const BusyScope busy(*this);
    Drain(false);
    StopKeeping();
    const int fd = m_fd.exchange(-1);
    // Linux releases the descriptor whatever close(2) answers, so it is not retried.
    if (::close(fd) != 0 && errno != EINTR)
        ThrowError(errno);
}

void CStdioFile::Abort()
{
    if (!IsOpen())
        return;
    const BusyScope busy(*this);
    try {
        Drain(true);
    } catch (const CFileException&) {
        // Abort is the way out after a failure; what cannot be written is dropped.
    }
    StopKeeping();
    ::close(m_fd.exchange(-1));
    m_used.store(0, std::memory_order_release);
    m_start.store(0, std::memory_order_release);
}

void CStdioFile::ThrowError(int osError) const
{
    throw CFileException(CFileException::diskFull, osError, m_path);
}
