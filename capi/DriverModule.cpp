#include "capi/DriverModule.h"

#include "capi/HostApi.h"
#include "capi/ModuleCall.h"

#include <dlfcn.h>

#include <utility>
#include <vector>

namespace {

struct ModuleExports {
    CapiControlProc control = nullptr;
    CapiTimerExpiredProc timerExpired = nullptr;
    CapiServiceEventProc serviceEvent = nullptr;
    CapiRegisterProc registerApp = nullptr;
    CapiReleaseProc release = nullptr;
    CapiPutMessageProc putMessage = nullptr;
    CapiAttachHostProc attachHost = nullptr;
    // Optional: null when the module lacks them.
    CapiGetMessageProc getMessage = nullptr;
    CapiInstalledProc installed = nullptr;
    CapiGetManufacturerProc getManufacturer = nullptr;
    CapiGetVersionProc getVersion = nullptr;
    CapiGetSerialNumberProc getSerialNumber = nullptr;
};

class DriverModule : public CapiDriver {
public:
    DriverModule(void* library, const ModuleExports& exports)
        : m_pLibrary(library), m_exports(exports)
    {
    }
    ~DriverModule() override { dlclose(m_pLibrary); }
    DriverModule(const DriverModule&) = delete;
    DriverModule& operator=(const DriverModule&) = delete;

    void CapiControl(WORD code, DWORD value) override
    {
        const ModuleCallScope call("CapiControl");
        m_exports.control(code, value);
    }
    void CapiTimerExpired(WORD slot, WORD param) override
    {
        const ModuleCallScope call("CapiTimerExpired");
        m_exports.timerExpired(slot, param);
    }
    void CapiServiceEvent(WORD kind, WORD word, DWORD value) override
    {
        const ModuleCallScope call("CapiServiceEvent");
        m_exports.serviceEvent(kind, word, value);
    }
    WORD CapiRegister(void* buffer, WORD a, WORD b, WORD c, WORD d) override
    {
        const ModuleCallScope call("CapiRegister");
        return m_exports.registerApp(buffer, a, b, c, d);
    }
    WORD CapiRelease(WORD appId) override
    {
        const ModuleCallScope call("CapiRelease");
        return m_exports.release(appId);
    }
    WORD CapiPutMessage(WORD appId, void* message) override
    {
        const ModuleCallScope call("CapiPutMessage");
        return m_exports.putMessage(appId, message);
    }

    unsigned Offers() const override
    {
        return (m_exports.getMessage ? kOffersGetMessage : 0u) | (m_exports.installed ? kOffersInstalled : 0u) |
               (m_exports.getManufacturer ? kOffersManufacturer : 0u) |
               (m_exports.getVersion ? kOffersVersion : 0u) |
               (m_exports.getSerialNumber ? kOffersSerialNumber : 0u);
    }
    WORD CapiGetMessage(WORD appId, void** message) override
    {
        *message = nullptr;
        return m_exports.getMessage ? m_exports.getMessage(appId, message) : WORD{CAPI_INFO_WRONG_COMMAND};
    }
    WORD CapiInstalled() override
    {
        return m_exports.installed ? m_exports.installed() : WORD{CAPI_INFO_WRONG_COMMAND};
    }
    WORD CapiGetManufacturer(char* buffer) override
    {
        return m_exports.getManufacturer ? m_exports.getManufacturer(buffer) : WORD{CAPI_INFO_WRONG_COMMAND};
    }
    WORD CapiGetVersion(DWORD* version) override
    {
        return m_exports.getVersion ? m_exports.getVersion(version) : WORD{CAPI_INFO_WRONG_COMMAND};
    }
    WORD CapiGetSerialNumber(char* buffer) override
    {
        return m_exports.getSerialNumber ? m_exports.getSerialNumber(buffer) : WORD{CAPI_INFO_WRONG_COMMAND};
    }

private:
    void* m_pLibrary;
    ModuleExports m_exports;
};

std::string ModuleName(const std::string& path)
{
    return "vemtix: driver module '" + path + "'";
}

template <typename Proc>
void Bind(void* library, const char* name, Proc& proc, std::vector<std::string>& missing)
{
    proc = reinterpret_cast<Proc>(dlsym(library, name));
    if (!proc)
        missing.emplace_back(name);
}

// Empty when every export is there; otherwise "export 'A'" or "exports 'A', 'B'", for the message.
std::string BindExports(void* library, ModuleExports& exports)
{
    std::vector<std::string> missing;
    Bind(library, "CapiControl", exports.control, missing);
    Bind(library, "CapiTimerExpired", exports.timerExpired, missing);
    Bind(library, "CapiServiceEvent", exports.serviceEvent, missing);
    Bind(library, "CapiRegister", exports.registerApp, missing);
    Bind(library, "CapiRelease", exports.release, missing);
    Bind(library, "CapiPutMessage", exports.putMessage, missing);
    Bind(library, "CapiAttachHost", exports.attachHost, missing);
    std::vector<std::string> optional;
    Bind(library, "CapiGetMessage", exports.getMessage, optional);
    Bind(library, "CapiInstalled", exports.installed, optional);
    Bind(library, "CapiGetManufacturer", exports.getManufacturer, optional);
    Bind(library, "CapiGetVersion", exports.getVersion, optional);
    Bind(library, "CapiGetSerialNumber", exports.getSerialNumber, optional);
    std::string names;
    for (const std::string& name : missing)
        names += (names.empty() ? "'" : ", '") + name + "'";
    if (missing.size() > 1)
        return "exports " + names;
    return missing.empty() ? std::string() : "export " + names;
}

DriverModuleLoad Failure(std::string error)
{
    return DriverModuleLoad{nullptr, std::move(error)};
}

} // namespace

DriverModuleLoad LoadDriverModule(const std::string& path)
{
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    SetReportedModulePath(path);
    void* library = nullptr;
    {
        const ModuleCallScope call("a constructor of the library");
        library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    if (!library) {
        const char* reason = dlerror();
        return Failure("vemtix: cannot load driver module '" + path +
                       "': " + (reason ? reason : "unknown error"));
    }
    ModuleExports exports;
    const std::string missing = BindExports(library, exports);
    if (!missing.empty()) {
        dlclose(library);
        return Failure(ModuleName(path) + " lacks the " + missing);
    }
    int refused = 0;
    {
        const ModuleCallScope call("CapiAttachHost");
        refused = exports.attachHost(&HostApiTable());
    }
    if (refused != 0) {
        dlclose(library);
        return Failure(ModuleName(path) + " refused to attach (CapiAttachHost returned " +
                       std::to_string(refused) + ")");
    }
    return DriverModuleLoad{std::make_unique<DriverModule>(library, exports), {}};
}
