#pragma once

// An external driver module: a shared library with the exports of
// capi/CapiModule.h, bound by name.
#include "capi/CapiDriver.h"

#include <memory>
#include <string>

struct DriverModuleLoad {
    std::unique_ptr<CapiDriver> driver; // keeps the library loaded while it lives
    std::string error;                  // when driver is null: one line for the user
};

// Loads the module at `path`, binds its seven exports and those optional ones it
// has, and attaches it to the host table. A path without a slash names a file in the current directory, never one
// on the system's library search path.
DriverModuleLoad LoadDriverModule(const std::string& path);
