#pragma once

// The table of platform functions handed to an external driver module. Each entry
// has the platform's behaviour; only types are converted.
#include "capi/CapiModule.h"

// One table for the whole run, so a module may keep the pointer as long as it likes.
const CapiHostApi& HostApiTable();
