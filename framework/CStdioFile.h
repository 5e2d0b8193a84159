#pragma once

// A buffered text file for writing. In text mode every "\n" is written as "\r\n".
// Bytes reach the file when the buffer fills, on Flush and on Close. A signal
// handler that ends the program can still write out what the buffer holds
// (WriteOutInSignalHandler): the buffer is never in a state that handler cannot read.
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
#include <atomic>
#include <cstddef>
#include <string>
#include <sys/types.h>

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

    // Large enough that a burst of trace lines costs few writes; the trace log is
    // flushed within a fraction of a second anyway.
    static constexpr std::size_t kBufferSize = 65536;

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
    // `length` bytes of `text`, which a caller that knows its length need not end.
    void WriteString(const char* text, std::size_t length);
    void Flush();
    void Close();
    // Closes without throwing; what cannot be written is dropped.
    void Abort();
    bool IsOpen() const { return m_fd >= 0; }
    // Whether bytes wait in the buffer.
    bool HasUnwritten() const { return m_start.load(std::memory_order_relaxed) < m_used.load(std::memory_order_relaxed); }
    // The lines whose end has not reached the file: those still in the buffer (all
    // of them, or their rest) and those a failed WriteString refused.
    std::size_t UnwrittenLines() const;
    // Writes what the buffer holds with write(2) alone, skipping what an interrupted
    // write already put into the file, and changes nothing: for a handler of a
    // signal that ends the program, which may have interrupted any member here.
    // Async-signal-safe.
    void WriteOutInSignalHandler() const noexcept;
    // Makes this the one file that WriteOutKeptFileInSignalHandler writes out (the
    // trace log); it stops being kept when it is closed, aborted or destroyed.
    void KeepThroughFatalSignals();
    static void WriteOutKeptFileInSignalHandler() noexcept;
    const std::string& GetFilePath() const { return m_path; }
    // The name that errors give, such as a link's where its target was opened.
    void SetFilePath(const std::string& path) { m_path = path; }

private:
    void Append(const char* text, std::size_t length);
    void AppendLines(const char* text, std::size_t length, std::size_t lineFeeds);
    void WriteOut(const char* data, std::size_t length);
    void Drain();
    [[noreturn]] void ThrowError(int osError) const;
    void StopKeeping();

    // The bytes that have not reached the file are m_buffer[m_start, m_used). Each
    // step stores its offsets only after the bytes they cover are in place, and a
    // signal handler reads them (atomics of one word are safe to read there).
    std::atomic<int> m_fd{-1};
    bool m_bText = true;
    std::string m_path;
    std::array<char, kBufferSize> m_buffer{};
    std::atomic<std::size_t> m_start{0};
    std::atomic<std::size_t> m_used{0};
    // The file offset of m_buffer[0]; with the file's own offset it tells how much
    // of the buffer a write that was interrupted had written already.
    std::atomic<off_t> m_bufferOffset{0};
    std::size_t m_refusedLines = 0;
};
