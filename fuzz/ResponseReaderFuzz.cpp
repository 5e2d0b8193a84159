// The adapter's answer in command mode, byte by byte with pauses between chunks:
// the lines of the answer to "AT&Z?" and the taking of the ten numbers out of them,
// then the wait for a command's final result on what is left.
#include "msn/MsnPort.h"
#include "msn/ResponseReader.h"
#include "platform/MessageBox.h"
#include "platform/TestClock.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <vector>

namespace {

// Bytes that arrive a given pause after the byte before them was taken.
class FuzzedAnswer : public ByteSource {
public:
    FuzzedAnswer(TestClock& clock, FuzzedDataProvider& input) : m_clock(clock), m_since(clock.Now())
    {
        while (input.remaining_bytes() > 0) {
            const DWORD pause = input.ConsumeIntegralInRange<DWORD>(0, 2 * kCharacterPauseMs);
            const std::string chunk = input.ConsumeRandomLengthString(200);
            for (std::size_t i = 0; i < chunk.size(); ++i)
                m_bytes.push_back({i == 0 ? pause : 0, static_cast<BYTE>(chunk[i])});
        }
    }

    bool ReadByte(BYTE& byte) override
    {
        if (m_next == m_bytes.size() || waited() < m_bytes[m_next].pause)
            return false;
        byte = m_bytes[m_next++].byte;
        m_since = m_clock.Now();
        return true;
    }

    void WaitForByte(DWORD noted, DWORD ms) override
    {
        const DWORD spent = m_clock.Now() - noted;
        if (spent >= ms)
            return;
        if (m_next < m_bytes.size()) {
            const DWORD pause = m_bytes[m_next].pause;
            if (waited() >= pause)
                return;
            if (pause - waited() < ms - spent) {
                m_clock.SleepUntil(m_since, pause);
                return;
            }
        }
        m_clock.SleepUntil(noted, ms);
    }

private:
    struct Byte {
        DWORD pause;
        BYTE byte;
    };
    DWORD waited() const { return m_clock.Now() - m_since; }

    TestClock& m_clock;
    DWORD m_since;
    std::vector<Byte> m_bytes;
    std::size_t m_next = 0;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SetMessageBoxPresenter([](const MessageBoxRecord&) { return IDOK; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Near the wrap of the tick count, so that waits cross it.
    static TestClock clock(0xFFFFF000u);
    FuzzedDataProvider input(data, size);
    FuzzedAnswer answer(clock, input);

    MsnNumbers numbers;
    ReadPhoneResponse(answer, numbers);
    // Every number comes out of one line of the table, which is kept to at most
    // kWholeLineSize bytes.
    for (const std::string& number : numbers)
        if (number.size() >= kWholeLineSize)
            std::abort();
    GetOkResponse(answer, ModemReport{});
    return 0;
}
