#pragma once

// Registers the program's menu, accelerators, dialog templates, strings and icon
// with the framework. Runs once, before any window is made.
void RegisterVemtixResources();
