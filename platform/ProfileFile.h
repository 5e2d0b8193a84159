#pragma once

// Private profile files: sections of key=value lines. A file named without a
// directory lives in the Windows directory; file, section and key names match
// without regard to case.
#include "platform/Types.h"

// Copies the key's value (blanks around it dropped) into `buffer`, at most size-1
// characters and always NUL-terminated; `defaultText` (null: "") when the file,
// the section or the key is missing. Returns the number of characters copied.
int GetPrivateProfileString(const char* section, const char* key, const char* defaultText,
                            char* buffer, int size, const char* fileName);

// Sets the key, creating the file and the section when missing and replacing the
// value in place when the key exists; every other line is kept as it was. The
// file is replaced atomically. FALSE when it could not be written.
BOOL WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* fileName);
