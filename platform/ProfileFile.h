#pragma once

// Private profile files: sections of key=value lines. A file named without a
// directory lives in the Windows directory; file, section and key names match
// without regard to case.
#include "platform/Types.h"

#include <string>
#include <vector>

// Copies the key's value (blanks around it dropped) into `buffer`, at most size-1
// characters and always NUL-terminated; `defaultText` (null: "") when the file,
// the section or the key is missing. Returns the number of characters copied.
int GetPrivateProfileString(const char* section, const char* key, const char* defaultText,
                            char* buffer, int size, const char* fileName);

// Why the profile file is there but cannot be read (a folder, a FIFO, no permission,
// not text, another user's link), with its path in `path`; "" when it can be read or
// is missing. The reader then gives every key's default, as for a missing file.
std::string UnreadableProfileFile(const char* fileName, std::string& path);

// Sets the key, creating the file and the section when missing and replacing the
// value in place when the key exists; every other line is kept as it was. The
// file is replaced atomically. FALSE when it could not be written.
BOOL WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* fileName);

// One key of a batch; a null value writes an empty one.
struct ProfileEdit {
    const char* section;
    const char* key;
    const char* value;
};

// Sets every key of the batch, in order, with one replace of the file, so that a
// reader, or a writer killed at any moment, leaves all of them or none. FALSE, with
// nothing written, when a name is refused or the file could not be written; `why`,
// when given, then says why, with the path.
BOOL WritePrivateProfileEdits(const std::vector<ProfileEdit>& edits, const char* fileName,
                              std::string* why = nullptr);

// Where a write of the profile file goes: its path once the links it ends in are
// followed. "" with the reason when a link is refused or the file has no folder.
std::string ProfileFileTarget(const char* fileName, std::string& reason);
