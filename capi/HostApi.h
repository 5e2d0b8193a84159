#pragma once

// The table of platform functions handed to an external driver module. Each entry
// has the platform's behaviour; only types are converted.
#include "capi/CapiModule.h"

#include <string>

// One table for the whole run, so a module may keep the pointer as long as it likes.
const CapiHostApi& HostApiTable();

// Where the table's NotifyApplication goes (the application gateway); none: nowhere.
using ApplicationNotifier = void (*)(uint16_t appId);
void SetApplicationNotifier(ApplicationNotifier notifier);

// Why the line's last bring-up failed, for the table's GetLineFailure; empty once one
// succeeds. The line's bring-up sets it.
void SetLineFailure(std::string cause);
