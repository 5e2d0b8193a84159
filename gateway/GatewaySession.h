#pragma once

// One application of the gateway, apart from its socket: the packets its client
// sends become calls into the driver, and what goes back waits in its outbox,
// which the socket side empties as the client reads. The outbox is bounded: past
// kOutboxMax the driver's messages are dropped and counted, and the client is
// told how many (a LOST packet) where they went missing. Answers to the client's
// own requests are never dropped; the socket side stops reading a client whose
// outbox is full, so they cannot pile up either. It holds the application to what
// it registered: no B3 block longer than its most block length either way, and
// no more DATA_B3_IND of one NCCI waiting for their answer than its most blocks.
#include "platform/Types.h"

#include <deque>
#include <functional>
#include <map>
#include <string>

class GatewaySession {
public:
    static constexpr std::size_t kOutboxMax = 256;

    // `idInUse` tells whether another session holds an application id.
    explicit GatewaySession(std::function<bool(WORD)> idInUse);
    // Releases the application: a connection's end, however it ended.
    ~GatewaySession();
    GatewaySession(const GatewaySession&) = delete;
    GatewaySession& operator=(const GatewaySession&) = delete;

    void Take(const BYTE* bytes, std::size_t size);
    // A message the driver had queued for this application, and the driver's
    // word that it lost some.
    void Deliver(const BYTE* message);
    void DriverLost();

    WORD AppId() const { return m_nAppId; }
    // The client released: close the connection once the outbox is out.
    bool Released() const { return m_bReleased; }
    bool OutboxFull() const { return m_outbox.size() >= kOutboxMax; }
    bool OutboxEmpty() const { return m_outbox.empty(); }
    std::size_t OutboxCount() const { return m_outbox.size(); }
    const std::string& NextOut() const { return m_outbox.front(); }
    void PopOut();

private:
    void Register(const WORD (&numbers)[4]);
    void Put(const std::string& message);
    void Query();
    void Numbers();
    void Release();
    void Queue(std::string packet);
    // False when the outbox was full and the message counted as lost.
    bool QueueMessage(std::string packet);
    void Lose();

    std::function<bool(WORD)> m_idInUse;
    WORD m_nAppId = 0;
    HGLOBAL m_hBuffer = 0; // the message buffer handed to CapiRegister
    HGLOBAL m_hPut = 0;    // where each message put lies during CapiPutMessage
    bool m_bReleased = false;
    WORD m_nMostBlocks = 0;      // registered: DATA_B3_IND of one NCCI unanswered at once
    WORD m_nMostBlockLength = 0; // registered: bytes of one B3 data block
    std::map<WORD, WORD> m_unanswered; // DATA_B3_IND given by NCCI, not yet answered
    std::deque<std::string> m_outbox;
    DWORD m_nLost = 0; // dropped since the last LOST packet
};
