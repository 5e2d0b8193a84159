// Writes the settings file over and over, alternating two values, until it is
// killed; the test that kills it looks at what each kill left behind.
// Arguments: the Windows directory, "key" or "settings", then the two values.
// "key" writes one key; "settings" writes the four keys of Save Settings in one batch,
// each with the same value, so that a file holding both values is a mix.
#include "platform/Directories.h"
#include "platform/ProfileFile.h"

#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 5)
        return 2;
    SetWindowsDirectory(argv[1]);
    const bool settings = std::string(argv[2]) == "settings";
    // Tells the test that the writes begin now.
    if (write(STDOUT_FILENO, "w", 1) != 1)
        return 1;
    for (unsigned i = 0;; ++i) {
        const char* value = argv[3 + i % 2];
        if (settings)
            WritePrivateProfileEdits({{"CapiInfo", "ComId", value},
                                      {"CapiInfo", "BaudRate", value},
                                      {"CapiInfo", "LogOrNot", value},
                                      {"CapiInfo", "InitString", value}},
                                     "Vemtix.INI");
        else
            WritePrivateProfileString("CapiInfo", "InitString", value, "Vemtix.INI");
    }
}
