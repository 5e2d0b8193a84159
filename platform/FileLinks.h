#pragma once

// What may stand in the way of a file the program writes, such as the trace log or
// a profile file, in a folder that other users may be able to write: symbolic
// links, and things that are not a regular file of the user's.
#include <optional>
#include <string>

// The file that `path` names once the links it ends in are followed; a link to
// nothing gives the path where the file is to be made. A link is followed only when
// it belongs to the user or to root, as the kernel's protected_symlinks rule has it
// in shared folders: another user's link could aim the write at any of our files.
// nullopt, with the reason, for such a link, a loop, or a link that cannot be read.
std::optional<std::string> FollowOwnLinks(const std::string& path, std::string& reason);

// Why `path` (not followed, if a link) is not a file the program may empty or
// replace: "" when nothing is there or it is a regular file of the user's;
// otherwise a reason that names it, such as "PATH is a FIFO, not a regular file".
std::string WhyNotOwnRegularFile(const std::string& path);

// The folder that `path` names its file in ("." for a bare name, "/" at the root),
// and the path of `name` in `folder`.
std::string FolderOf(const std::string& path);
std::string JoinPath(const std::string& folder, const std::string& name);
