#pragma once

// The port of the driver's line. An ending program releases an open line itself,
// but only the driver is given its comm device id (CTL_SET_COMM_ID, during the
// bring-up): a driver placed in front of the real one notes the id on its way
// through, with the port that the SettingsBlock names at that moment, the one the
// bring-up has just opened.
#include "capi/CapiDriver.h"

#include <cstdint>
#include <string>

struct LinePort {
    std::int16_t id = -1;
    std::string name;  // "COM2"; empty before the first bring-up
};

// What the last bring-up handed to the driver.
const LinePort& NotedLinePort();

class LinePortNoting : public CapiDriver {
public:
    explicit LinePortNoting(CapiDriver& driver) : m_driver(driver) {}

    void CapiControl(WORD code, DWORD value) override;
    void CapiTimerExpired(WORD slot, WORD param) override { m_driver.CapiTimerExpired(slot, param); }
    void CapiServiceEvent(WORD kind, WORD word, DWORD value) override { m_driver.CapiServiceEvent(kind, word, value); }
    WORD CapiRegister(void* buffer, WORD a, WORD b, WORD c, WORD d) override
    {
        return m_driver.CapiRegister(buffer, a, b, c, d);
    }
    WORD CapiRelease(WORD appId) override { return m_driver.CapiRelease(appId); }
    WORD CapiPutMessage(WORD appId, void* message) override { return m_driver.CapiPutMessage(appId, message); }

private:
    CapiDriver& m_driver;
};
