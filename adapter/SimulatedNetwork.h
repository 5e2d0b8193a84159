#pragma once

// The ISDN network behind the adapter: the numbers a call can reach and what the far
// end at each does. Defaults: "100" answers and echoes every data block, "101" is
// busy, "102" rings and is never answered, "103" rejects the call with cause 21
// (call rejected). --number adds numbers or changes these.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

enum class FarEnd { Echo, Busy, Ring, Reject };

struct FarEndRule {
    FarEnd kind = FarEnd::Echo;
    std::uint8_t cause = 0; // Reject: the network's cause, 1..127
};

class SimulatedNetwork {
public:
    // Causes of the network (as E-DSS1 numbers them) that ta-sim gives.
    static constexpr std::uint8_t kUnallocatedNumber = 1;
    static constexpr std::uint8_t kNormalClearing = 16;
    static constexpr std::uint8_t kUserBusy = 17;
    static constexpr std::uint8_t kCallRejected = 21;
    // A number holds at most this many digits.
    static constexpr std::size_t kMaxDigits = 20;

    SimulatedNetwork();

    // "104=echo", "105=busy", "106=ring", "107=reject" or "107=reject:34". false,
    // with `error` set, when the text is none of these.
    bool Set(const std::string& rule, std::string& error);

    // The far end at `number`; none when no such number is connected.
    std::optional<FarEndRule> Find(const std::string& number) const;

    static bool IsNumber(const std::string& text);

private:
    std::map<std::string, FarEndRule> m_numbers;
};
