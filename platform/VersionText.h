#pragma once

// What every program of the project prints for --version, in the form of GNU
// programs: its name and version, then the licence. Header only, so that ta-sim,
// which links nothing of the platform layer, says it the same way.
#include <string>

inline std::string ProgramVersionText(const std::string& programName, const std::string& version)
{
    return programName + " " + version + "\n"
           "License MIT: <https://opensource.org/licenses/MIT>.\n"
           "Copyright (c) 2024 the vemtix developers.\n"
           "This is free software: you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n";
}
