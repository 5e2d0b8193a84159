/*
 * Starts the application inside the test process against a fake or supplied driver and takes it
 * down again. The constructor redirects directories and resources, prepares the settings block and
 * the control handler, and only then calls InitInstance, so start-up already finds them in place.
 * Requests afterwards go by SendMessage to the service window.
 */
#include "tests/support/RunningProgram.h"

#include "capi/CapiModule.h"
#include "capi/SettingsBlock.h"
#include "platform/Directories.h"
#include "platform/GlobalMemory.h"
#include "res/Resources.h"

#include <cstring>

HGLOBAL MakeSettingsBlock(const SettingsContent& content)
{
    const HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE | GMEM_ZEROINIT, content.size);
    auto* block = static_cast<BYTE*>(GlobalLock(handle));
    if (!block)
        return handle;
    // The size checks let a test build a block that is cut short: a size of 3 gets the port but no
    // speed.
    if (content.size >= 2)
        SettingsBlock::PutWord(block, SettingsBlock::kPortIndexOffset, content.port);
    if (content.size >= 4)
        SettingsBlock::PutWord(block, SettingsBlock::kSpeedIndexOffset, content.speed);
    // The check above 4 keeps the unsigned subtraction from wrapping. With size 6, "ATZ" is cut to
    // "AT" and no zero byte follows; with 64, the zeroed rest ends it.
    if (content.size > 4)
        std::memcpy(block + 4, content.init.data(), std::min<std::size_t>(content.init.size(), content.size - 4));
    GlobalUnlock(handle);
    return handle;
}

RunningProgram::RunningProgram() : RunningProgram(Options{})
{
}

RunningProgram::RunningProgram(const Options& options)
    : m_scopedDriver(options.installed ? *options.installed : driver)
{
    SetWindowsDirectory(dir.File("windows"));
    SetDriveRoot(dir.File("root"));
    RegisterVemtixResources();
    g_bTickTimerOn = 0;
    if (options.deliverSettings)
        settingsBlock = MakeSettingsBlock(options.settings);
    driver.onControl = [this, also = options.onControl](WORD code, DWORD value) {
        if (code == CTL_SET_WINDOW && settingsBlock)
            SendMessage(static_cast<HWND>(value), g_nCapiNotifyMsg, REQ_SET_SETTINGS, settingsBlock);
        if (also)
            also(code, value);
    };
    m_app.m_lpCmdLine = options.commandLine;
    m_started = m_app.InitInstance() != FALSE;
}

RunningProgram::~RunningProgram()
{
    // The frame goes with the application object; the tick state is the module's.
    g_bTickTimerOn = 0;
    if (settingsBlock)
        GlobalFree(settingsBlock);
}

CMainFrame* RunningProgram::Frame() const
{
    return MainFrame();
}

CVemtixView* RunningProgram::View() const
{
    return ServiceWindow();
}

LRESULT RunningProgram::Request(WORD type, LPARAM argument)
{
    CVemtixView* view = View();
    // Without a service window the result is 0, the same as a window's own answer of 0.
    return view ? SendMessage(view->GetSafeHwnd(), g_nCapiNotifyMsg, type, argument) : 0;
}
