#pragma once

// Replacing a file's whole contents so that readers, and a writer killed at any
// moment, see the old text or the new one, never a part: the profile files and the
// number record are written this way.
#include <string>
#include <sys/types.h>

// What the new file keeps of the one it replaces: its mode, and its owner and
// group where the user may give them (root may). A file that did not exist gets
// `mode` alone.
struct FileKeep {
    bool exists = false;
    mode_t mode = 0600;
    uid_t owner = 0;
    gid_t group = 0;
};

// Writes `text` to a temporary file beside `path` (so that the rename stays within
// one file system), makes it reach the disk, and renames it over `path`. Writers of
// one folder take turns, and one finds and removes what a killed writer left. 0, or
// the errno of the step that failed, the old file then being as it was.
int ReplaceFileContents(const std::string& path, const std::string& text, const FileKeep& keep);
