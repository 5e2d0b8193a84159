#pragma once

// A buffered text file for writing. In text mode every "\n" is written as "\r\n".
// Bytes reach the file when the buffer fills, on Flush and on Close.
//
// Errors: a failed write(2), flush or close throws CFileException of the diskFull
// kind with errno and the file name. Bytes written before the failure stay in the
// file; bytes not yet written stay in the buffer, so nothing is lost or written
// twice: WriteString adds a line to the buffer whole or not at all, and a Flush or
// Close after the cause is gone writes the rest. A Close whose buffer cannot be
// written leaves the file open for another try (or Abort); once close(2) itself ran
// the file is closed, whatever it answered.
#include "framework/CFileException.h"
#include "platform/Types.h"

#include <array>
#include <cstddef>
#include <string>

class CStdioFile {
public:
    enum OpenFlags : UINT {
        modeWrite = 0x0001,
        modeCreate = 0x1000,  // creates the file, or empties it
        // Readable and writable by its owner alone (0600), also when a regular file
        // that is there already is replaced; a device is left as it is.
        modeOwnerOnly = 0x2000,
        // The last name of the path must not be a symbolic link.
        modeNoFollow = 0x0100,
        typeText = 0x4000,
        typeBinary = 0x8000,
    };

    static constexpr std::size_t kBufferSize = 4096;

    CStdioFile();
    // Closes an open file; an error there goes to the debugger output.
    ~CStdioFile();
    CStdioFile(const CStdioFile&) = delete;
    CStdioFile& operator=(const CStdioFile&) = delete;

    // Write-only; without modeCreate the file must exist (it is written from its start).
    // FALSE on failure, with `error` filled when given; an open file stays as it was.
    BOOL Open(const char* path, UINT flags, CFileException* error = nullptr);
    void WriteString(const char* text);
    void WriteString(const std::string& text);
    void Flush();
    void Close();
    // Closes without throwing; what cannot be written is dropped.
    void Abort();
    bool IsOpen() const { return m_fd >= 0; }
    // The lines whose end has not reached the file yet (all of them, or their rest).
    std::size_t UnwrittenLines() const;
    const std::string& GetFilePath() const { return m_path; }
    // The name that errors give, such as a link's where its target was opened.
    void SetFilePath(const std::string& path) { m_path = path; }

private:
    void Append(const char* text, std::size_t length);
    void AppendLine(const char* text, std::size_t length);
    void WriteOut(const char* data, std::size_t length);
    void Drain();
    [[noreturn]] void ThrowError(int osError) const;

    int m_fd = -1;
    bool m_bText = true;
    std::string m_path;
    std::array<char, kBufferSize> m_buffer{};
    std::size_t m_used = 0;
};
