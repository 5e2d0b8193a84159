#include "framework/CStdioFile.h"

#include "platform/DebugOutput.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

std::atomic<const CStdioFile*> g_keptFile{nullptr};

} // namespace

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
    const int openFlags = O_WRONLY | O_CLOEXEC | ((flags & modeCreate) ? O_CREAT | O_TRUNC : 0) |
                          ((flags & modeNoFollow) ? O_NOFOLLOW : 0);
    const mode_t mode = (flags & modeOwnerOnly) ? 0600 : 0666;
    int fd;
    do {
        fd = ::open(path, openFlags, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int osError = errno;
        return fail(CFileException::CauseFromOpenErrno(osError), osError);
    }
    // A file that was there keeps its mode through O_TRUNC, so it is set here; on the
    // descriptor, so that no other file can be swapped in under the name meanwhile.
    struct stat status {};
    if ((flags & modeOwnerOnly) && fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
        (status.st_mode & 07777) != 0600 && fchmod(fd, 0600) != 0) {
        const int osError = errno;
        ::close(fd);
        return fail(CFileException::CauseFromOpenErrno(osError), osError);
    }
    m_path = path;
    m_bText = !(flags & typeBinary);
    m_start.store(0, std::memory_order_relaxed);
    m_used.store(0, std::memory_order_relaxed);
    m_refusedLines = 0;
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
    // The common case in one pass: room for the text even if every byte were a line feed.
    const std::size_t used = m_used.load(std::memory_order_relaxed);
    if (m_bText && length <= (kBufferSize - used) / 2) {
        const std::size_t expanded = copyExpanded(text, length, m_buffer.data() + used);
        m_used.store(used + expanded, std::memory_order_release);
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
}

void CStdioFile::AppendLines(const char* text, std::size_t length, std::size_t lineFeeds)
{
    const std::size_t expanded = length + lineFeeds;
    std::size_t used = m_used.load(std::memory_order_relaxed);
    if (expanded > kBufferSize - used) {
        Drain();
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

// Past an empty buffer; the buffer's place in the file moves on with each write.
void CStdioFile::WriteOut(const char* data, std::size_t length)
{
    while (length > 0) {
        const ssize_t written = ::write(m_fd, data, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            ThrowError(written < 0 ? errno : ENOSPC);
        m_bufferOffset.fetch_add(written, std::memory_order_release);
        data += written;
        length -= static_cast<std::size_t>(written);
    }
}

void CStdioFile::Drain()
{
    std::size_t start = m_start.load(std::memory_order_relaxed);
    const std::size_t used = m_used.load(std::memory_order_relaxed);
    while (start < used) {
        const ssize_t written = ::write(m_fd, m_buffer.data() + start, used - start);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            ThrowError(written < 0 ? errno : ENOSPC);
        // Only what has not reached the file stays, so a later try neither loses
        // nor repeats a byte.
        start += static_cast<std::size_t>(written);
        m_start.store(start, std::memory_order_release);
    }
    if (used == 0)
        return;
    // Emptied in an order that a signal handler, at any step, reads as "nothing left".
    m_used.store(0, std::memory_order_release);
    m_start.store(0, std::memory_order_release);
    m_bufferOffset.fetch_add(static_cast<off_t>(used), std::memory_order_release);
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
        const ssize_t written = ::write(fd, m_buffer.data() + start, used - start);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        start += static_cast<std::size_t>(written);
    }
}

std::size_t CStdioFile::UnwrittenLines() const
{
    const std::size_t start = m_start.load(std::memory_order_relaxed);
    const std::size_t used = m_used.load(std::memory_order_relaxed);
    return countLineFeeds(m_buffer.data() + start, used - start) + m_refusedLines;
}

void CStdioFile::Flush()
{
    if (IsOpen())
        Drain();
}

void CStdioFile::KeepThroughFatalSignals()
{
    g_keptFile.store(this, std::memory_order_release);
}

void CStdioFile::StopKeeping()
{
    const CStdioFile* self = this;
    g_keptFile.compare_exchange_strong(self, nullptr);
}

void CStdioFile::WriteOutKeptFileInSignalHandler() noexcept
{
    if (const CStdioFile* file = g_keptFile.load(std::memory_order_acquire))
        file->WriteOutInSignalHandler();
}

void CStdioFile::Close()
{
    if (!IsOpen())
        return;
    Drain();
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
    try {
        Drain();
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
