/*
 * Records the calls made to a driver and lets a test answer them through hooks. Each export first
 * appends a DriverCall to `calls` and then runs its hook, so a call made from inside a hook is
 * listed after the one that caused it. ScopedCapiDriver makes such a driver the installed one for
 * a scope.
 */
#include "tests/support/FakeDriver.h"

#include "capi/Capi.h"

#include <ostream>

void PrintTo(const DriverCall& call, std::ostream* out)
{
    *out << call.name << "(";
    for (std::size_t i = 0; i < call.values.size(); ++i)
        *out << (i ? ", " : "") << call.values[i];
    // A null pointer is left out: {"CapiRelease", {7}} prints as CapiRelease(7).
    if (call.pointer)
        *out << (call.values.empty() ? "" : ", ") << call.pointer;
    *out << ")";
}

void FakeDriver::CapiControl(WORD code, DWORD value)
{
    calls.push_back(DriverCall{"CapiControl", {code, value}});
    if (onControl)
        onControl(code, value);
}

void FakeDriver::CapiTimerExpired(WORD slot, WORD param)
{
    calls.push_back(DriverCall{"CapiTimerExpired", {slot, param}});
    if (onTimerExpired)
        onTimerExpired(slot, param);
}

void FakeDriver::CapiServiceEvent(WORD kind, WORD word, DWORD value)
{
    calls.push_back(DriverCall{"CapiServiceEvent", {kind, word, value}});
    if (onServiceEvent)
        onServiceEvent(kind, word, value);
}

WORD FakeDriver::CapiRegister(void* buffer, WORD a, WORD b, WORD c, WORD d)
{
    calls.push_back(DriverCall{"CapiRegister", {a, b, c, d}, buffer});
    return onRegister ? onRegister(buffer, a, b, c, d) : 0;
}

WORD FakeDriver::CapiRelease(WORD appId)
{
    calls.push_back(DriverCall{"CapiRelease", {appId}});
    return onRelease ? onRelease(appId) : 0;
}

WORD FakeDriver::CapiPutMessage(WORD appId, void* message)
{
    calls.push_back(DriverCall{"CapiPutMessage", {appId}, message});
    return onPutMessage ? onPutMessage(appId, message) : 0;
}

// Returns copies, which stay valid when further calls make `calls` reallocate.
std::vector<DriverCall> FakeDriver::CallsOf(const std::string& name) const
{
    std::vector<DriverCall> found;
    for (const DriverCall& call : calls)
        if (call.name == name)
            found.push_back(call);
    return found;
}

// The initializer reads the installed driver before the body replaces it. The driver is not owned
// and must outlive this object; nested scopes must end in reverse order, or an inner driver is put
// back.
ScopedCapiDriver::ScopedCapiDriver(CapiDriver& driver) : m_pPrevious(InstalledCapiDriver())
{
    SetCapiDriver(&driver);
}

ScopedCapiDriver::~ScopedCapiDriver()
{
    SetCapiDriver(m_pPrevious);
}
