/*
 * Keeps two flags: the dialogs' look can be switched on only while registered, and a later failed
 * registration does not switch it off.
 */
#include "platform/Ctl3d.h"

namespace {
bool g_registered = false;
bool g_autoSubclass = false;
} // namespace

BOOL Ctl3dRegister(HINSTANCE instance)
{
    g_registered = instance != 0;
    return g_registered ? TRUE : FALSE;
}

BOOL Ctl3dAutoSubclass(HINSTANCE instance)
{
    if (!g_registered || instance == 0)
        return FALSE;
    g_autoSubclass = true;
    return TRUE;
}

bool Ctl3dDialogsSubclassed()
{
    return g_autoSubclass;
}
