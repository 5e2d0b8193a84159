#include "capi/ModuleCall.h"

#include <atomic>
#include <algorithm>
#include <cstring>

namespace {

// Long enough for any path the system opens; a longer one is cut for the report.
char g_modulePath[4096] = "";
std::atomic<const char*> g_call{nullptr};

} // namespace

void SetReportedModulePath(const std::string& path)
{
    const std::size_t length = std::min(path.size(), sizeof g_modulePath - 1);
    std::memcpy(g_modulePath, path.data(), length);
    g_modulePath[length] = '\0';
}

const char* ReportedModulePath()
{
    return g_modulePath;
}

const char* CurrentModuleCall()
{
    return g_call.load(std::memory_order_relaxed);
}

// One thread alone changes it, so a load and a store do (no locked exchange).
ModuleCallScope::ModuleCallScope(const char* call) noexcept : m_previous(g_call.load(std::memory_order_relaxed))
{
    g_call.store(call, std::memory_order_relaxed);
}

ModuleCallScope::~ModuleCallScope()
{
    g_call.store(m_previous, std::memory_order_relaxed);
}
