// Bringing the terminal adapter up for the driver (REQ_OPEN_LINE) and releasing it
// (REQ_CLOSE_LINE). Every failure is silent in the window: the driver learns of it
// from the result 0, and may ask the host table why (GetLineFailure) to show it. A
// step of the bring-up that fails is told as a warning on standard error too, with
// what to do; a device that cannot be opened is told there by OpenComm, for every
// caller.
#include "service/CVemtixView.h"

#include "app/CMainFrame.h"
#include "capi/Capi.h"
#include "capi/CapiModule.h"
#include "capi/HostApi.h"
#include "capi/SettingsBlock.h"
#include "framework/CStatusBar.h"
#include "framework/CWinApp.h"
#include "platform/Clock.h"
#include "platform/Comm.h"
#include "platform/CommPort.h"
#include "platform/DebugOutput.h"
#include "platform/TerminalText.h"
#include "platform/GlobalMemory.h"
#include "res/ResourceIds.h"
#include "serial/BusyWait.h"
#include "serial/LineSettings.h"
#include "serial/Identification.h"

#include <cstring>
#include <string>
#include <utility>

namespace {

constexpr UINT kQueueSize = 16384;
constexpr DWORD kSettleMs = 100;
constexpr DWORD kReleaseMs = 2000;
constexpr int kLastPortIndex = 3;

void discardQueues(std::int16_t id)
{
    FlushComm(id, 0);
    FlushComm(id, 1);
}

void setPortFree(BOOL free)
{
    if (CMainFrame* frame = MainFrame())
        frame->m_bMsn = free;
}

// The settings page and the port are the user's again.
void unlockLine(CVemtixView& view)
{
    view.m_bLineOpen = 0;
    view.m_btnApply.EnableWindow(TRUE);
    view.m_editInit.EnableWindow(TRUE);
    view.m_comboBaud.EnableWindow(TRUE);
    view.m_comboPort.EnableWindow(TRUE);
    setPortFree(1);
}

// A bring-up refused before the port is opened; the driver alone may ask why.
WORD refuseLine(std::string cause)
{
    SetLineFailure(std::move(cause));
    return 0;
}

// A step on the opened port failed.
void stepFailed(const std::string& cause)
{
    OutputWarning(cause);
    SetLineFailure(cause);
}

void showIdentification(const std::string& text)
{
    CWnd* main = AfxGetMainWnd();
    auto* bar = main ? dynamic_cast<CStatusBar*>(main->GetDescendantWindow(IDC_STATUS_BAR)) : nullptr;
    if (!bar)
        return;
    bar->SetPaneText(0, text, FALSE);
    bar->Invalidate();
}

} // namespace

std::string CVemtixView::LineAdapterText() const
{
    const std::string device = CommPortDevice(CommPortNumber(m_strLinePort));
    return "the adapter on " + m_strLinePort + " (" + TerminalText(device) + ")";
}

std::string CVemtixView::LineDevice() const
{
    const int number = m_bLineOpen ? CommPortNumber(m_strLinePort) : 0;
    return number != 0 ? CommPortDevice(number) : std::string();
}

WORD CVemtixView::OpenLine(std::int16_t portIndex)
{
    SetLineFailure({});
    if (portIndex < 0 || portIndex > kLastPortIndex)
        return refuseLine("port index " + std::to_string(portIndex) + " names none of COM1 to COM4");
    if (m_hSettings == 0)
        return refuseLine("the driver has handed over no SettingsBlock");
    const HGLOBAL settings = m_hSettings;
    auto* block = static_cast<const BYTE*>(GlobalLock(settings));
    if (!block)
        return refuseLine("the SettingsBlock cannot be locked");
    // A block too small to hold both indexes cannot name this port.
    if (GlobalSize(settings) < SettingsBlock::kInitStringOffset) {
        GlobalUnlock(settings);
        return refuseLine("the SettingsBlock is too small to hold a port and a speed");
    }
    const WORD blockIndex = SettingsBlock::GetWord(block, SettingsBlock::kPortIndexOffset);
    if (blockIndex != static_cast<WORD>(portIndex)) {
        GlobalUnlock(settings);
        return refuseLine("the SettingsBlock holds port index " + std::to_string(blockIndex) + ", not " +
                          std::to_string(portIndex));
    }

    char name[] = "COM1";
    name[3] = static_cast<char>('1' + portIndex);
    const std::int16_t id = OpenComm(name, kQueueSize, kQueueSize);
    if (id < 0) {
        GlobalUnlock(settings);
        return refuseLine(OpenCommFailure());
    }
    setPortFree(0);
    m_nLineCommId = id;
    m_strLinePort = name;
    CapiControl(CTL_SET_COMM_ID, static_cast<DWORD>(id));
    // The driver may release the port or bring a line up from inside the call. This
    // bring-up is over then, and the line the driver left is not its to undo; only a
    // port of its own that is no longer the line's is closed again.
    if (m_nLineCommId != id || m_bLineOpen) {
        GlobalUnlock(settings);
        if (m_nLineCommId != id)
            CloseComm(id);
        return refuseLine("the driver released or replaced the line while it was brought up");
    }

    DCB dcb;
    GetCommState(id, &dcb);
    // A failed read leaves the record as it was: the settings must still go to this port.
    dcb.Id = static_cast<BYTE>(id);
    SetBringUpLine(dcb, SettingsBlock::GetWord(block, SettingsBlock::kSpeedIndexOffset));
    GlobalUnlock(settings);
    SetCommState(&dcb);
    discardQueues(id);

    if (ProbeModem(id)) {
        discardQueues(id);
        if (StartCapiMode(id)) {
            discardQueues(id);
            m_bLineOpen = 1;
            m_btnApply.EnableWindow(FALSE);
            m_editInit.EnableWindow(FALSE);
            m_comboBaud.EnableWindow(FALSE);
            m_comboPort.EnableWindow(FALSE);
            return 1;
        }
    }
    // The driver keeps the id it was given; the result 0 tells it the line is not up.
    CloseComm(id);
    ForgetLinePort(id);
    setPortFree(1);
    return 0;
}

WORD CVemtixView::ProbeModem(std::int16_t id)
{
    int found = 0;
    const WORD echoed = ProbeAdapterEcho(id, &found);
    if (echoed)
        return echoed;
    if (found == kProbeNotWritten)
        stepFailed("AT could not be written to " + LineAdapterText());
    else if (found == kProbeNoByte)
        stepFailed(LineAdapterText() + " gave no echo to AT within 100 ms: is the adapter on, and its echo on?");
    else
        stepFailed(LineAdapterText() + " did not echo AT: is its echo off (ATE1&W)?");
    return echoed;
}

std::string CVemtixView::InitStringFromBlock() const
{
    const HGLOBAL settings = m_hSettings;
    const void* block = GlobalLock(settings);
    if (!block)
        return {};
    std::string text = SettingsBlock::GetInitString(block, GlobalSize(settings));
    GlobalUnlock(settings);
    return text;
}

WORD CVemtixView::StartCapiMode(std::int16_t id)
{
    // An empty string sends a lone CR.
    if (!WriteAdapterCommand(id, InitStringFromBlock() + "\r")) {
        stepFailed("the initialisation string could not be written to " + LineAdapterText());
        return 0;
    }
    BusyWait(kSettleMs);
    // The answer to the initialisation string is thrown away unread.
    discardQueues(id);

    std::string identification;
    if (!ReadIdentification(id, identification)) {
        stepFailed(LineAdapterText() + " could not be asked for its identification (ATI1)");
        return 0;
    }
    showIdentification(identification);
    discardQueues(id);

    if (!WriteAdapterCommand(id, "ATCM2\r")) {
        stepFailed("ATCM2 could not be written to " + LineAdapterText());
        return 0;
    }
    // A program ended by a signal from now on still switches the adapter back.
    SetCommFarewell(id, "ATCM0\r");
    BusyWait(kSettleMs);
    return 1;
}

void CVemtixView::ForgetLinePort(std::int16_t id)
{
    if (id != m_nLineCommId)
        return;
    m_nLineCommId = -1;
    m_strLinePort.clear();
}

WORD CVemtixView::CloseLine(std::int16_t id)
{
    const std::string modeOff = "ATCM0\r";
    const std::int16_t written = SendAdapterCommand(id, modeOff);
    SetCommFarewell(id, nullptr);
    // An adapter that hung up or was unplugged can neither be switched back nor
    // come back on this id: free what is left of the line, so that the port can
    // be opened again once the device returns, and the program can end.
    if (written == IE_NOPEN) {
        if (CloseComm(id) < 0)
            return 0;
        ForgetLinePort(id);
        unlockLine(*this);
        return 1;
    }
    if (written != static_cast<std::int16_t>(modeOff.size()))
        return 0;
    const DWORD noted = GetTickCount();
    BusyWaitSince(noted, kSettleMs);
    FlushComm(id, 1);
    FlushComm(id, 0);
    EscapeCommFunction(id, CLRDTR);
    EscapeCommFunction(id, CLRRTS);
    if (CloseComm(id) < 0)
        return 0;
    ForgetLinePort(id);
    // The whole release lasts 2000 ms from the write, the settle time included.
    BusyWaitSince(noted, kReleaseMs);
    unlockLine(*this);
    return 1;
}
