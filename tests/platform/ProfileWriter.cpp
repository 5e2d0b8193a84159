// Writes one key of the settings file over and over, alternating two values, until
// it is killed; the test that kills it looks at what each kill left behind.
// Arguments: the Windows directory, then the two values.
#include "platform/Directories.h"
#include "platform/ProfileFile.h"

#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    SetWindowsDirectory(argv[1]);
    // Tells the test that the writes begin now.
    if (write(STDOUT_FILENO, "w", 1) != 1)
        return 1;
    for (unsigned i = 0;; ++i)
        WritePrivateProfileString("CapiInfo", "InitString", argv[2 + i % 2], "Vemtix.INI");
}
