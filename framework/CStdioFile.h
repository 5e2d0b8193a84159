#pragma once

// A buffered text file for writing. In text mode every "\n" is written as "\r\n".
// Bytes reach the file when the buffer fills, on Flush and on Close. A signal
// handler that ends the program can still write out what the buffer holds
// (WriteOutInSignalHandler): the buffer is never in a state that handler cannot read.
//
// Only a regular file is opened, without blocking: a FIFO would keep the program
// waiting for a reader, and opening a device has effects of its own (a serial port
// raises its modem lines). An existing file is checked before it is emptied.
//
// Errors: a failed write(2), flush or close throws CFileException of the diskFull
// kind with errno and the file name. Bytes written before the failure stay in the
// file; bytes not yet written stay in the buffer, so nothing is lost or written
// twice: WriteString adds a line to the buffer whole or not at all, and a Flush or
// Close after the cause is gone writes the rest. A file that takes no bytes for now
// (EAGAIN) keeps them in the buffer, told once as a warning; a line that finds the
// buffer full then is refused as above. A Close whose buffer cannot be written
// leaves the file open for another try (or Abort); once close(2) itself ran the
// file is closed, whatever it answered.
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
        // Readable and writable by its owner alone (0600), also when a file that is
        // there already is emptied; such a file must be the user's own, and is
        // refused (EPERM) before anything is changed when it is not.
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
    // Anything but a regular file is refused unopened (EISDIR for a folder, EINVAL
    // for the rest).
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
    // Bytes of the kept file reach the disk within `ms` even while its thread does
    // not come back to its loop (a driver call that does not return): a one-shot
    // timer, armed by a line that finds it idle, signals this thread, and the
    // handler writes the buffer out unless it interrupted a member of the file (it
    // tries again soon then). For the program's one thread; false when the timer
    // cannot be had.
    static bool WriteOutKeptFileWithin(unsigned ms);
    // What the timer's handler does; async-signal-safe, for that handler and tests.
    // Writes the buffer out and takes the bytes off; false, with nothing done, when
    // it interrupted a member of this file.
    bool WriteOutInTimerSignal() noexcept;

    // The seam for write(2): a test stands in a full disk, or a signal that lands
    // right after a write returned. nullptr: write(2) itself.
    using WriteFunction = ssize_t (*)(int fd, const void* data, std::size_t length);
    static void SetWriteFunction(WriteFunction write);
    const std::string& GetFilePath() const { return m_path; }
    // The name that errors give, such as a link's where its target was opened.
    void SetFilePath(const std::string& path) { m_path = path; }

private:
    void Append(const char* text, std::size_t length);
    void AppendLines(const char* text, std::size_t length, std::size_t lineFeeds);
    void WriteOut(const char* data, std::size_t length);
    // Writes the buffer out. A file that takes no bytes for now keeps them when
    // `mayKeep` (false: told, which Drain otherwise throws). true when it is empty.
    bool Drain(bool mayKeep);
    [[noreturn]] void ThrowError(int osError) const;
    void StopKeeping();
    void ArmWriteOutTimer() const;

    // Set while a member changes the offsets, so that the write-out timer's signal,
    // which comes on this thread, leaves them alone then.
    class BusyScope;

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
    std::atomic<bool> m_bBusy{false};
    bool m_bToldKept = false;
};
