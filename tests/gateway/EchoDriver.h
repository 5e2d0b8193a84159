#pragma once

// A driver for the gateway's tests that answers at once: every request put is
// confirmed (info 0, the request's command and number) into its application's
// queue, and the program told through the host table, as a driver module would.
// A put answers `putResult` (CAPI 1.1's 0: taken) for a known application. The
// data of a DATA_B3_REQ comes back in a DATA_B3_IND, as from a far end that echoes.
// Without `offersGetMessage` it plays a module that lacks the optional exports.
#include "capi/CapiDriver.h"

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

class EchoDriver : public CapiDriver {
public:
    void CapiControl(WORD, DWORD) override {}
    void CapiTimerExpired(WORD, WORD) override {}
    void CapiServiceEvent(WORD, WORD, DWORD) override {}
    WORD CapiRegister(void* buffer, WORD a, WORD b, WORD c, WORD d) override;
    WORD CapiRelease(WORD appId) override;
    WORD CapiPutMessage(WORD appId, void* message) override;
    unsigned Offers() const override;
    WORD CapiGetMessage(WORD appId, void** message) override;
    WORD CapiGetManufacturer(char* buffer) override;

    // Queues `message` for its application, as an adapter's indication would come.
    void Queue(const std::string& message);

    // Runs inside each CapiPutMessage, after its confirmation was queued: what a
    // module's message box would run there.
    std::function<void()> insidePut;
    // An application was released while a put of the driver had not returned.
    bool releasedInsideAPut = false;

    bool offersGetMessage = true;
    WORD putResult = CAPI_INFO_OK;
    // The next registration gets the id the last one got, as a faulty driver's would.
    bool sameIdAgain = false;
    // A release came after the buffer of the last registration had been freed.
    bool releasedWithBufferGone = false;
    // The next get answers that messages were lost.
    bool loseNext = false;
    // Off for loads that would make `put` the biggest thing in memory.
    bool recordPuts = true;
    std::map<WORD, std::deque<std::string>> queues;
    std::vector<std::string> registrations; // "B,M,L,S buffer-size" per CapiRegister
    std::vector<HGLOBAL> buffers; // the block of each CapiRegister's buffer
    std::vector<WORD> released;
    std::vector<std::string> put;

private:
    WORD m_nNextId = 1;
    HGLOBAL m_lastBuffer = 0;
    int m_nPutDepth = 0;
    std::string m_given;
};
