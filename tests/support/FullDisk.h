#pragma once

// While it lives, every write of a CStdioFile fails as on a full disk (ENOSPC),
// through the file's seam for write(2).
#include "framework/CStdioFile.h"

#include <cerrno>

class FullDisk {
public:
    FullDisk() { CStdioFile::SetWriteFunction(&refuse); }
    ~FullDisk() { CStdioFile::SetWriteFunction(nullptr); }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

private:
    static ssize_t refuse(int, const void*, std::size_t)
    {
        errno = ENOSPC;
        return -1;
    }
};
