// The reading of the number table over ta-sim's own answer to "AT&Z?" in each
// adapter layout, on the test clock: every number the answer holds is read as
// stored, an entry it lacks is told as unread, and a whole table ends the reading
// without waiting for its OK.
#include "adapter/CommandInterpreter.h"
#include "adapter/NumberStore.h"
#include "adapter/Options.h"
#include "msn/MsnPort.h"
#include "msn/ResponseReader.h"
#include "platform/TestClock.h"
#include "tests/support/AdapterLayouts.h"
#include "tests/support/CaseName.h"

#include <gtest/gtest.h>

namespace {

// The answer's bytes, all there at once; when they run out, a wait lasts its whole
// time.
class AnswerBytes : public ByteSource {
public:
    AnswerBytes(TestClock& clock, std::string bytes) : m_clock(clock), m_bytes(std::move(bytes)) {}
    bool ReadByte(BYTE& byte) override
    {
        if (m_next == m_bytes.size())
            return false;
        byte = static_cast<BYTE>(m_bytes[m_next++]);
        return true;
    }
    void WaitForByte(DWORD noted, DWORD ms) override
    {
        if (m_next == m_bytes.size())
            m_clock.SleepUntil(noted, ms);
    }

private:
    TestClock& m_clock;
    std::string m_bytes;
    std::size_t m_next = 0;
};

// What ta-sim with the row's switches sends for "AT&Z?".
std::string tableAnswer(const AdapterLayout& row)
{
    const ParsedOptions parsed = ParseOptions(row.args);
    EXPECT_EQ(parsed.error, "");
    NumberStore store;
    for (int n = 0; n < kMsnCount; ++n)
        EXPECT_TRUE(store.Set(n, kLayoutNumbers[static_cast<std::size_t>(n)]));
    CommandInterpreter adapter(store, InterpreterSettingsFor(parsed.options));
    std::string out;
    for (const char byte : std::string("AT&Z?\r"))
        adapter.Feed(byte, out);
    return out;
}

class TableLayoutRead : public testing::TestWithParam<AdapterLayout> {};

} // namespace

TEST_P(TableLayoutRead, ReadsEveryNumberThereAndNamesTheOnesMissing)
{
    const AdapterLayout& row = GetParam();
    const std::string answer = tableAnswer(row);
    MsnNumbers expected;
    MsnRead read;
    for (int n = 0; n < kMsnCount; ++n) {
        read[n] = !LayoutLacks(row, n);
        expected[n] = read[n] ? kLayoutNumbers[static_cast<std::size_t>(n)] : "";
    }

    TestClock clock;
    AnswerBytes bytes(clock, answer);
    MsnNumbers numbers;
    MsnAnswer seen;
    ASSERT_EQ(ReadPhoneResponse(bytes, numbers, &seen), 1) << answer;
    EXPECT_EQ(numbers, expected) << answer;
    EXPECT_EQ(seen.read, read);
    EXPECT_EQ(clock.Now(), 0u);

    // Without its OK, a whole table still ends the reading at once.
    if (!row.missing.empty())
        return;
    const std::size_t ok = answer.find("OK", answer.rfind(')'));
    ASSERT_NE(ok, std::string::npos);
    AnswerBytes withoutOk(clock, answer.substr(0, ok));
    numbers = {};
    EXPECT_EQ(ReadPhoneResponse(withoutOk, numbers, &seen), 1) << answer;
    EXPECT_EQ(numbers, expected);
    EXPECT_EQ(clock.Now(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Adapters, TableLayoutRead, testing::ValuesIn(kAdapterLayouts), CaseName());
