#pragma once

// Which call into the external driver module runs now, so that a handler of a
// fatal signal can say which module and which of its calls crashed. Calls nest
// (the module sends requests from inside its calls, and the program calls it again
// from their handling); the program's own work inside such a request is nobody's
// call. Read from a signal handler: plain pointers to text that lives for the run.
#include <string>

// The module's path as the user gave it, kept for the report (once, before loading).
void SetReportedModulePath(const std::string& path);
// "" before any module was named.
const char* ReportedModulePath();
// The innermost running call ("CapiTimerExpired"), or null in the program's own work.
const char* CurrentModuleCall();

// Marks `call` as running while it lives (null: the program's own work), and puts
// back what ran before.
class ModuleCallScope {
public:
    explicit ModuleCallScope(const char* call) noexcept;
    ~ModuleCallScope();
    ModuleCallScope(const ModuleCallScope&) = delete;
    ModuleCallScope& operator=(const ModuleCallScope&) = delete;

private:
    const char* m_previous;
};
