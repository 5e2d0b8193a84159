#pragma once

// A symbolic link planted by another user, as one could in a folder that others may
// write: made by a child process that gave up root for the user nobody.
#include <string>

// The folder `directory` is opened to everyone (sticky, as /tmp is), its parent to
// be passed through, and the link
// `linkPath` to `target` is made there as nobody. false when that cannot be done,
// such as when the test does not run as root.
bool PlantForeignLink(const std::string& directory, const std::string& target, const std::string& linkPath);
