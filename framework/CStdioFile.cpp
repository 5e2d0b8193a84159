#include "framework/CStdioFile.h"

#include "platform/DebugOutput.h"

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

} // namespace

CStdioFile::CStdioFile() = default;

CStdioFile::~CStdioFile()
{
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
    m_fd = fd;
    m_path = path;
    m_bText = !(flags & typeBinary);
    m_used = 0;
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

void CStdioFile::Append(const char* text, std::size_t length)
{
    if (!IsOpen())
        throw CFileException(CFileException::generic, EBADF, m_path);
    const std::size_t lineFeeds = m_bText ? countLineFeeds(text, length) : 0;
    const std::size_t expanded = length + lineFeeds;
    if (expanded > kBufferSize - m_used)
        Drain();
    if (expanded <= kBufferSize - m_used) {
        if (lineFeeds == 0)
            std::memcpy(m_buffer.data() + m_used, text, length);
        else
            copyExpanded(text, length, m_buffer.data() + m_used);
        m_used += expanded;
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

void CStdioFile::WriteOut(const char* data, std::size_t length)
{
    while (length > 0) {
        const ssize_t written = ::write(m_fd, data, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            ThrowError(written < 0 ? errno : ENOSPC);
        data += written;
        length -= static_cast<std::size_t>(written);
    }
}

void CStdioFile::Drain()
{
    while (m_used > 0) {
        const ssize_t written = ::write(m_fd, m_buffer.data(), m_used);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            ThrowError(written < 0 ? errno : ENOSPC);
        // Only what has not reached the file stays, so a later try neither loses
        // nor repeats a byte.
        const auto done = static_cast<std::size_t>(written);
        std::memmove(m_buffer.data(), m_buffer.data() + done, m_used - done);
        m_used -= done;
    }
}

std::size_t CStdioFile::UnwrittenLines() const
{
    return countLineFeeds(m_buffer.data(), m_used);
}

void CStdioFile::Flush()
{
    if (IsOpen())
        Drain();
}

void CStdioFile::Close()
{
    if (!IsOpen())
        return;
    Drain();
    const int fd = m_fd;
    m_fd = -1;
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
    ::close(m_fd);
    m_fd = -1;
    m_used = 0;
}

void CStdioFile::ThrowError(int osError) const
{
    throw CFileException(CFileException::diskFull, osError, m_path);
}
