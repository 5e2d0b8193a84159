// The translation core fed any sequence of messages: any CAPI 2.0 message from
// the application, any CAPI 1.1 message from the driver, each given as exactly
// its bytes (a heap copy, so that a read past them is caught), with its length
// word true or not. Whatever comes out is a whole message of its side.
#include "capi20/Bridge.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr uint16_t kApp20 = 3;
constexpr uint16_t kApp11 = 7;

void Check(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "capi20 bridge fuzz: %s\n", what);
        std::abort();
    }
}

// A 2.0 message has at least a double word after its header, a 1.1 message may
// have less.
void CheckMessages(const bridge_message* messages, std::size_t count, uint16_t appId, std::size_t least)
{
    Check(count <= BRIDGE_OUT_MAX, "too many messages");
    for (std::size_t i = 0; i < count; ++i) {
        const bridge_message& message = messages[i];
        Check(message.size >= least && message.size <= BRIDGE_MESSAGE_ROOM, "message size");
        Check((message.bytes[0] | (message.bytes[1] << 8)) == message.size, "length word");
        Check((message.bytes[2] | (message.bytes[3] << 8)) == appId, "application id");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    bridge state;
    bridge_init(&state, kApp20, kApp11);
    // Any MSNs, known or not, their texts not always NUL-ended.
    bridge_numbers numbers{};
    numbers.known = input.ConsumeIntegral<uint16_t>();
    for (auto& msn : numbers.msn) {
        const std::vector<uint8_t> text = input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<std::size_t>(0, sizeof msn));
        std::copy(text.begin(), text.end(), msn);
    }
    bridge_set_numbers(&state, &numbers);
    while (input.remaining_bytes() > 0) {
        const bool fromApp = input.ConsumeBool();
        const bool trueLength = input.ConsumeBool();
        std::vector<uint8_t> message = input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<std::size_t>(0, 200));
        if (trueLength && message.size() >= 4) {
            message[0] = static_cast<uint8_t>(message.size() & 0xFF);
            message[1] = static_cast<uint8_t>(message.size() >> 8);
            const uint16_t appId = fromApp ? kApp20 : kApp11;
            message[2] = static_cast<uint8_t>(appId & 0xFF);
            message[3] = static_cast<uint8_t>(appId >> 8);
        }
        bridge_output out;
        if (fromApp)
            bridge_from_app(&state, message.data(), message.size(), &out);
        else
            bridge_from_driver(&state, message.data(), message.size(), &out);
        CheckMessages(out.to_app, out.to_app_count, kApp20, 12);
        CheckMessages(out.to_driver, out.to_driver_count, kApp11, 10);
        Check(fromApp || out.info == 0, "a driver's message answered a put");
    }
    return 0;
}
