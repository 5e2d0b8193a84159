#pragma once

// Where the files of the original platform's fixed places live on Linux.
#include <string>

// The Windows directory, home of profile files named without a directory:
// $XDG_CONFIG_HOME/vemtix (default ~/.config/vemtix) unless set. A relative XDG_*
// value counts as unset. ~ is $HOME, or the account's home folder when HOME is
// unset, empty or relative; "" (told once as a warning) when there is neither.
std::string GetWindowsDirectory();
void SetWindowsDirectory(const std::string& directory);

// The root of the current drive, home of files named "\NAME":
// $XDG_STATE_HOME/vemtix (default ~/.local/state/vemtix) unless set.
std::string GetDriveRoot();
void SetDriveRoot(const std::string& directory);

// The running program's instance lock: vemtix.lock in $XDG_RUNTIME_DIR; when that
// is unset, empty or relative, in $TMPDIR/runtime-USER (TMPDIR default /tmp; created, mode
// 0700), as Qt's runtime location, or in $TMPDIR itself when that folder is not
// the user's alone.
std::string GetInstanceLockPath();

// Creates `directory` and its parents as needed. false (errno set) on failure.
bool MakeDirectories(const std::string& directory);
