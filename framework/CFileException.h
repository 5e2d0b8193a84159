#pragma once

// A file error: its kind, the system's error number and the file's name. Failed
// writes, flushes and closes are always of the disk-full kind.
#include <stdexcept>
#include <string>

class CFileException : public std::runtime_error {
public:
    enum Cause {
        none = 0,
        generic,
        fileNotFound,
        badPath,
        tooManyOpenFiles,
        accessDenied,
        invalidFile,
        removeCurrentDir,
        directoryFull,
        badSeek,
        hardIO,
        sharingViolation,
        lockViolation,
        diskFull,
        endOfFile,
    };

    explicit CFileException(int cause = none, int osError = 0, const std::string& fileName = "");

    // The kind for an error number from open(2).
    static int CauseFromOpenErrno(int osError);
    // The system's reason ("No space left on device"); "" without an error number.
    std::string GetSystemReason() const;
    // A sentence for the user, naming the kind, the file and the system's reason.
    std::string GetErrorMessage() const;

    int m_cause;
    int m_lOsError;
    std::string m_strFileName;
};
