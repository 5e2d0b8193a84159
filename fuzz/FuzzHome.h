#pragma once

// What the fuzz targets that need the program's surroundings set up once: the one
// QApplication of the process on the offscreen platform, the user's folders in a
// temporary directory (removed at exit), and message boxes answered with OK at once.
#include <string>

void SetUpFuzzHome();
// A file in the temporary directory.
std::string FuzzHomeFile(const std::string& name);
