/*
 * Builds a file error whose full sentence is fixed at construction. The constructor has describe
 * join the kind's text, the file name and the system's reason, and std::runtime_error stores the
 * result, which GetErrorMessage returns through what(). Kind and error number are taken as given
 * and neither is derived from the other, so code starting from an errno maps it with
 * CauseFromOpenErrno first. Changing the public fields afterwards leaves the sentence as it was.
 */
#include "framework/CFileException.h"

#include <cerrno>
#include <cstring>

namespace {

const char* causeText(int cause)
{
    switch (cause) {
    case CFileException::none: return "No error occurred";
    case CFileException::fileNotFound: return "File not found";
    case CFileException::badPath: return "Bad path";
    case CFileException::tooManyOpenFiles: return "Too many open files";
    case CFileException::accessDenied: return "Access denied";
    case CFileException::invalidFile: return "Invalid file";
    case CFileException::directoryFull: return "Directory full";
    case CFileException::badSeek: return "Bad seek";
    case CFileException::hardIO: return "Hardware error";
    case CFileException::sharingViolation: return "Sharing violation";
    case CFileException::lockViolation: return "Lock violation";
    case CFileException::diskFull: return "Disk full";
    case CFileException::endOfFile: return "End of file";
    // Reached by generic, removeCurrentDir and numbers outside the enum.
    default: return "File error";
    }
}

std::string describe(int cause, int osError, const std::string& fileName)
{
    std::string text = causeText(cause);
    text += " while accessing ";
    text += fileName.empty() ? std::string("an unnamed file") : fileName;
    // Zero stands for no system error and drops the brackets: fileNotFound, 0 and "a.txt" give
    // "File not found while accessing a.txt."
    if (osError != 0) {
        text += " (";
        text += std::strerror(osError);
        text += ")";
    }
    return text + ".";
}

} // namespace

CFileException::CFileException(int cause, int osError, const std::string& fileName)
    : std::runtime_error(describe(cause, osError, fileName)), m_cause(cause), m_lOsError(osError),
      m_strFileName(fileName)
{
}

int CFileException::CauseFromOpenErrno(int osError)
{
    switch (osError) {
    case ENOENT: return fileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return badPath;
    case EMFILE:
    case ENFILE: return tooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS: return accessDenied;
    case EISDIR: return invalidFile;
    case ENOSPC:
    case EDQUOT: return diskFull;
    case EIO: return hardIO;
    // Unlisted numbers, 0 included, become generic, not none.
    default: return generic;
    }
}

std::string CFileException::GetSystemReason() const
{
    return m_lOsError != 0 ? std::string(std::strerror(m_lOsError)) : std::string();
}

std::string CFileException::GetErrorMessage() const { return what(); }
