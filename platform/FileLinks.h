#pragma once

// Symbolic links in the way of a file the program writes, such as the trace log or
// a profile file, in a folder that other users may be able to write.
#include <optional>
#include <string>

// The file that `path` names once the links it ends in are followed; a link to
// nothing gives the path where the file is to be made. A link is followed only when
// it belongs to the user or to root, as the kernel's protected_symlinks rule has it
// in shared folders: another user's link could aim the write at any of our files.
// nullopt, with the reason, for such a link, a loop, or a link that cannot be read.
std::optional<std::string> FollowOwnLinks(const std::string& path, std::string& reason);
