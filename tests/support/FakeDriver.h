#pragma once

// A driver for tests: it keeps every call in the order the calls began, and runs
// the hook of an export, when one is set, so a test can send a request from
// inside any call. Results come from the hooks; 0 without one.
#include "capi/CapiDriver.h"

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

struct DriverCall {
    std::string name;          // the export, e.g. "CapiControl"
    std::vector<DWORD> values; // its number arguments, in order
    void* pointer = nullptr;   // the buffer of CapiRegister, the message of CapiPutMessage

    bool operator==(const DriverCall&) const = default;
};

void PrintTo(const DriverCall& call, std::ostream* out);

class FakeDriver : public CapiDriver {
public:
    void CapiControl(WORD code, DWORD value) override;
    void CapiTimerExpired(WORD slot, WORD param) override;
    void CapiServiceEvent(WORD kind, WORD word, DWORD value) override;
    WORD CapiRegister(void* buffer, WORD a, WORD b, WORD c, WORD d) override;
    WORD CapiRelease(WORD appId) override;
    WORD CapiPutMessage(WORD appId, void* message) override;

    // The calls of one export, in order.
    std::vector<DriverCall> CallsOf(const std::string& name) const;

    std::function<void(WORD code, DWORD value)> onControl;
    std::function<void(WORD slot, WORD param)> onTimerExpired;
    std::function<void(WORD kind, WORD word, DWORD value)> onServiceEvent;
    std::function<WORD(void* buffer, WORD a, WORD b, WORD c, WORD d)> onRegister;
    std::function<WORD(WORD appId)> onRelease;
    std::function<WORD(WORD appId, void* message)> onPutMessage;

    std::vector<DriverCall> calls;
};

// Installs a driver for the program's calls while it lives, then puts back the one before.
class ScopedCapiDriver {
public:
    explicit ScopedCapiDriver(CapiDriver& driver);
    ~ScopedCapiDriver();
    ScopedCapiDriver(const ScopedCapiDriver&) = delete;
    ScopedCapiDriver& operator=(const ScopedCapiDriver&) = delete;

private:
    CapiDriver* m_pPrevious;
};
