#pragma once

// The three-dimensional look of dialogs. Registering and switching it on only
// records the wish here; the framework gives every dialog made afterwards one
// consistent style.
#include "platform/Types.h"

using HINSTANCE = WORD;
// The program's one instance.
constexpr HINSTANCE kProgramInstance = 1;

BOOL Ctl3dRegister(HINSTANCE instance);
// TRUE once registered; dialogs created from now on get the look.
BOOL Ctl3dAutoSubclass(HINSTANCE instance);
bool Ctl3dDialogsSubclassed();
