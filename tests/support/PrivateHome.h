#pragma once

// Points the user's home, configuration, state and runtime folders (and the
// program's settings folder and drive root) into `home`, and the Qt platform at
// offscreen, so that nothing run in this process touches the real ones.
#include "tests/support/TempDir.h"

void UseAsHome(const TempDir& home);
