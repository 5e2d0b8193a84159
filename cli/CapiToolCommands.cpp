#include "cli/CapiToolCommands.h"

#include "cli/CapiCalls.h"
#include "cli/CapiMessageText.h"

#include <vemtix/capi-app.h>
#include <vemtix/capi-gateway.h>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
// How often a wait looks whether a stop was asked for.
constexpr int kStopLookMs = 100;

volatile std::sig_atomic_t g_stop = 0;

long long NowMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

} // namespace

int FailCapiTool(const std::string& what, unsigned info)
{
    std::fprintf(stderr, "vemtix-capi: %s: %s\n", what.c_str(), InfoText(info).c_str());
    if (info == VEMTIX_CAPI_NOT_RUNNING)
        std::fprintf(stderr, "vemtix-capi: start vemtix first (make run), as the same user\n");
    return kExitFailure;
}

namespace {

int Fail(const std::string& what, unsigned info)
{
    return FailCapiTool(what, info);
}

std::string Message(const void* bytes)
{
    const auto* message = static_cast<const unsigned char*>(bytes);
    return std::string(reinterpret_cast<const char*>(message), message[0] | (message[1] << 8));
}

void PrintMessage(bool json, const char* direction, const std::string& message, const unsigned* info)
{
    if (json) {
        std::string line = MessageJsonFields(message) + ",\"direction\":\"" + direction + "\"";
        if (info)
            line += ",\"info\":\"" + InfoText(*info).substr(0, 6) + "\",\"info_name\":" +
                    JsonString(vemtix_capi_info_name(*info));
        std::printf("%s}\n", line.c_str());
    } else {
        std::printf("%s %s%s\n", direction[0] == 'o' ? ">" : "<", MessageLine(message).c_str(),
                    info ? ("  (" + InfoText(*info) + ")").c_str() : "");
    }
    std::fflush(stdout);
}

void PrintLost(bool json, std::uint32_t total)
{
    if (json)
        std::printf("{\"info\":\"0x1007\",\"info_name\":\"messages lost\",\"lost_in_all\":%u}\n", total);
    else
        std::printf("! messages lost (%u in all so far)\n", total);
    std::fflush(stdout);
}

struct Confirmation {
    unsigned char command;
    unsigned number;
    bool seen = false;
};

// Prints every message waiting now or within `waitMs`; true when a stop was asked.
// `confirmations` (may be empty) ends the wait early once all are seen.
bool PrintIncoming(vemtix_capi_app* app, bool json, int waitMs, std::vector<Confirmation>& confirmations,
                   unsigned& broke)
{
    const long long end = waitMs < 0 ? 0 : NowMs() + waitMs;
    const auto allSeen = [&] {
        for (const Confirmation& c : confirmations)
            if (!c.seen)
                return false;
        return !confirmations.empty();
    };
    while (!g_stop && !allSeen()) {
        const void* bytes = nullptr;
        const unsigned info = vemtix_capi_get_message(app, &bytes);
        if (info == VEMTIX_CAPI_OK) {
            const std::string message = Message(bytes);
            PrintMessage(json, "in", message, nullptr);
            for (Confirmation& c : confirmations)
                if (!c.seen && static_cast<unsigned char>(message[4]) == c.command && message[5] == 0x01 &&
                    static_cast<unsigned>(static_cast<unsigned char>(message[6]) |
                                          (static_cast<unsigned char>(message[7]) << 8)) == c.number) {
                    c.seen = true;
                    break;
                }
            continue;
        }
        if (info == VEMTIX_CAPI_MESSAGES_LOST) {
            PrintLost(json, vemtix_capi_messages_lost(app));
            continue;
        }
        if (info != VEMTIX_CAPI_QUEUE_EMPTY) {
            broke = info;
            return false;
        }
        const long long left = waitMs < 0 ? kStopLookMs : end - NowMs();
        if (left <= 0)
            break;
        const unsigned waited = vemtix_capi_wait_for_message(app, static_cast<int>(left < kStopLookMs ? left : kStopLookMs));
        if (waited == VEMTIX_CAPI_CONNECTION_LOST) {
            broke = waited;
            return false;
        }
    }
    return g_stop != 0;
}

} // namespace

vemtix_capi_app* RegisterCapiApp(const CapiToolOptions& options, unsigned& info)
{
    vemtix_capi_app* app = nullptr;
    info = vemtix_capi_register(options.registerNumbers[0], options.registerNumbers[1], options.registerNumbers[2],
                                options.registerNumbers[3], &app);
    if (info == VEMTIX_CAPI_OK && !options.json)
        std::fprintf(stderr, "vemtix-capi: registered as application %u\n", vemtix_capi_app_id(app));
    return info == VEMTIX_CAPI_OK ? app : nullptr;
}

bool CapiToolStopRequested()
{
    return g_stop != 0;
}

namespace {

vemtix_capi_app* Register(const CapiToolOptions& options, unsigned& info)
{
    return RegisterCapiApp(options, info);
}

int RunInfo(const CapiToolOptions& options)
{
    const unsigned installed = vemtix_capi_installed();
    if (installed >= VEMTIX_CAPI_NOT_RUNNING)
        return Fail("cannot reach vemtix", installed);
    std::uint32_t offers = 0;
    vemtix_capi_get_offers(&offers);
    char manufacturer[64] = "";
    const unsigned hasManufacturer = vemtix_capi_get_manufacturer(manufacturer);
    std::uint32_t version[4] = {};
    const unsigned hasVersion = vemtix_capi_get_version(version);
    char serial[8] = "";
    const unsigned hasSerial = vemtix_capi_get_serial_number(serial);
    const struct {
        std::uint32_t bit;
        const char* name;
    } kOffers[] = {{VEMTIX_CAPI_OFFERS_GET_MESSAGE, "get_message"},
                   {VEMTIX_CAPI_OFFERS_INSTALLED, "installed"},
                   {VEMTIX_CAPI_OFFERS_MANUFACTURER, "manufacturer"},
                   {VEMTIX_CAPI_OFFERS_VERSION, "version"},
                   {VEMTIX_CAPI_OFFERS_SERIAL_NUMBER, "serial_number"}};
    std::string offerList;
    for (const auto& offer : kOffers)
        if (offers & offer.bit)
            offerList += (offerList.empty() ? "" : options.json ? "," : ", ") +
                         (options.json ? JsonString(offer.name) : std::string(offer.name));
    const std::string versionText = hasVersion == VEMTIX_CAPI_OK
                                        ? std::to_string(version[0]) + "." + std::to_string(version[1]) + ", driver " +
                                              std::to_string(version[2]) + "." + std::to_string(version[3])
                                        : "";
    if (options.json) {
        std::printf("{\"installed\":%s,\"info\":\"%s\",\"manufacturer\":%s,\"version\":%s,\"serial_number\":%s,"
                    "\"offers\":[%s]}\n",
                    installed == VEMTIX_CAPI_OK ? "true" : "false", InfoText(installed).substr(0, 6).c_str(),
                    hasManufacturer == VEMTIX_CAPI_OK ? JsonString(manufacturer).c_str() : "null",
                    hasVersion == VEMTIX_CAPI_OK
                        ? ("[" + std::to_string(version[0]) + "," + std::to_string(version[1]) + "," +
                           std::to_string(version[2]) + "," + std::to_string(version[3]) + "]")
                              .c_str()
                        : "null",
                    hasSerial == VEMTIX_CAPI_OK ? JsonString(serial).c_str() : "null", offerList.c_str());
    } else {
        const auto shown = [](unsigned has, const std::string& text) {
            return has == VEMTIX_CAPI_OK ? text : "(not offered by the driver)";
        };
        std::printf("installed: %s (%s)\n", installed == VEMTIX_CAPI_OK ? "yes" : "no", InfoText(installed).c_str());
        std::printf("manufacturer: %s\n", shown(hasManufacturer, JsonString(manufacturer)).c_str());
        std::printf("version: %s\n", shown(hasVersion, "CAPI " + versionText).c_str());
        std::printf("serial number: %s\n", shown(hasSerial, JsonString(serial)).c_str());
        std::printf("offers: register, release, put_message%s%s\n", offerList.empty() ? "" : ", ", offerList.c_str());
    }
    return kExitSuccess;
}

int RunSend(const CapiToolOptions& options)
{
    unsigned info = 0;
    vemtix_capi_app* app = Register(options, info);
    if (!app)
        return Fail("cannot register", info);
    const unsigned appId = vemtix_capi_app_id(app);
    int status = kExitSuccess;
    std::vector<Confirmation> confirmations;
    unsigned broke = VEMTIX_CAPI_OK;
    for (std::string message : options.messages) {
        if (message[2] == 0 && message[3] == 0) {
            message[2] = static_cast<char>(appId & 0xFF);
            message[3] = static_cast<char>(appId >> 8);
        }
        const unsigned put = vemtix_capi_put_message(app, message.data());
        PrintMessage(options.json, "out", message, &put);
        if (put != VEMTIX_CAPI_OK) {
            status = kExitFailure;
            if (put >= VEMTIX_CAPI_NOT_RUNNING) {
                broke = put;
                break;
            }
            continue;
        }
        if (message[5] == 0x00)
            confirmations.push_back(Confirmation{static_cast<unsigned char>(message[4]),
                                                 static_cast<unsigned>(static_cast<unsigned char>(message[6]) |
                                                                       (static_cast<unsigned char>(message[7]) << 8))});
    }
    if (broke == VEMTIX_CAPI_OK)
        PrintIncoming(app, options.json, options.waitMs, confirmations, broke);
    for (const Confirmation& c : confirmations)
        if (!c.seen) {
            std::fprintf(stderr, "vemtix-capi: a request got no confirmation within %d ms\n", options.waitMs);
            status = kExitFailure;
            break;
        }
    const unsigned released = vemtix_capi_release(app);
    if (broke != VEMTIX_CAPI_OK)
        return Fail("the connection ended", broke);
    if (released != VEMTIX_CAPI_OK)
        return Fail("cannot release", released);
    return g_stop ? kExitFailure : status;
}

int RunMonitor(const CapiToolOptions& options)
{
    unsigned info = 0;
    vemtix_capi_app* app = Register(options, info);
    if (!app)
        return Fail("cannot register", info);
    std::vector<Confirmation> none;
    unsigned broke = VEMTIX_CAPI_OK;
    PrintIncoming(app, options.json, -1, none, broke);
    vemtix_capi_release(app);
    if (broke != VEMTIX_CAPI_OK)
        return Fail("the connection ended", broke);
    return kExitSuccess;
}

} // namespace

void RequestCapiToolStop()
{
    g_stop = 1;
}

int RunCapiToolCommand(const CapiToolOptions& options)
{
    switch (options.command) {
    case CapiToolCommand::Info:
        return RunInfo(options);
    case CapiToolCommand::Send:
        return RunSend(options);
    case CapiToolCommand::Monitor:
        return RunMonitor(options);
    case CapiToolCommand::Call:
        return RunCall(options);
    case CapiToolCommand::Answer:
        return RunAnswer(options);
    case CapiToolCommand::None:
        break;
    }
    return kExitFailure;
}
