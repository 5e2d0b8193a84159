/*
 * Keeps the numbers in memory and mirrors them to the state file. Load fills the array from the
 * file, skipping what it cannot use; Set changes one entry and has Save write all ten lines
 * through ReplaceFile. Load should come before the first Set, since a save replaces the whole file
 * with what memory holds.
 */
#include "adapter/NumberStore.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <unistd.h>

namespace {

// write may take only part of the text or be interrupted by a signal, so it is repeated from where
// it stopped.
bool WriteAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Writes a temporary file beside `path` and renames it over, so that a reader or a
// crash never sees half a file.
bool ReplaceFile(const std::string& path, const std::string& text)
{
    // The same directory means the same file system, which rename needs. mkstemp puts the real
    // name into this string.
    std::string temp = path + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0)
        return false;
    // The data has to be on disk before the rename, or a crash could leave the final name on an
    // incomplete file.
    const bool written = WriteAll(fd, text) && fsync(fd) == 0;
    const bool closed = close(fd) == 0;
    if (written && closed && rename(temp.c_str(), path.c_str()) == 0)
        return true;
    unlink(temp.c_str());
    return false;
}

// false with errno set when the file cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string& text)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) != 0) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // close may change errno, which Load still needs to tell a missing file from an
            // unreadable one.
            const int saved = errno;
            close(fd);
            errno = saved;
            return false;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return true;
}

} // namespace

NumberStore::NumberStore(std::string path) : m_path(std::move(path)) {}

bool NumberStore::IsValidNumber(const std::string& text)
{
    if (text.size() > kMaxLength)
        return false;
    for (unsigned char c : text)
        if (c < 0x20 || c > 0x7E)
            return false;
    return true;
}

bool NumberStore::Load(std::string& error)
{
    m_numbers = {};
    if (m_path.empty())
        return true;
    std::string content;
    if (!ReadWholeFile(m_path, content)) {
        if (errno == ENOENT)
            return true;
        error = "cannot read state file " + m_path + ": " + std::strerror(errno);
        return false;
    }
    std::istringstream in(content);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // "3=" passes and gives an empty number; "12=x" is skipped because its second character is
        // not '='.
        if (line.size() < 2 || line[0] < '0' || line[0] > '9' || line[1] != '=')
            continue;
        std::string text = line.substr(2);
        // When an index occurs twice, the last valid line wins.
        if (IsValidNumber(text))
            m_numbers[line[0] - '0'] = std::move(text);
    }
    return true;
}

bool NumberStore::Set(int index, const std::string& text)
{
    if (index < 0 || index >= kCount || !IsValidNumber(text))
        return false;
    // Kept so that a failed save can put it back, leaving memory in step with the file.
    std::string previous = std::move(m_numbers[index]);
    m_numbers[index] = text;
    if (Save())
        return true;
    m_numbers[index] = std::move(previous);
    return false;
}

bool NumberStore::Save() const
{
    if (m_path.empty())
        return true;
    std::string text;
    for (int i = 0; i < kCount; ++i)
        text += std::to_string(i) + "=" + m_numbers[i] + "\n";
    return ReplaceFile(m_path, text);
}
