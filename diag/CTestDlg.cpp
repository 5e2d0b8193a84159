#include "diag/CTestDlg.h"

#include "capi/Capi.h"
#include "platform/GlobalMemory.h"
#include "res/ResourceIds.h"
#include "service/CVemtixView.h"

#include <cstring>
#include <string>

namespace {

constexpr DWORD kTestBlockBytes = 10;
// The message PUT_MESSAGE sends: 1 to 8, 1, then 0.
constexpr BYTE kTestMessage[kTestBlockBytes] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x01, 0x00};
// The application id of RELEASE and PUT_MESSAGE, whatever REGISTER got back.
constexpr WORD kTestAppId = 1;

// A movable, zero-filled test block, locked; null (and nothing left allocated)
// when it cannot be had, so that the driver is never handed an unusable block.
BYTE* lockNewTestBlock()
{
    const HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, kTestBlockBytes);
    if (handle == 0)
        return nullptr;
    auto* block = static_cast<BYTE*>(GlobalLock(handle));
    if (!block)
        GlobalFree(handle);
    return block;
}

// The block lives only for the length of the driver's call.
void freeTestBlock(const BYTE* block)
{
    const HGLOBAL handle = GlobalHandle(block);
    GlobalUnlock(handle);
    GlobalFree(handle);
}

} // namespace

const MessageEntry<CTestDlg> CTestDlg::s_messages[] = {
    OnCommand(IDC_ADD_LIST, &CTestDlg::OnAddList),
    OnCommand(IDC_CLEAR_TIMER, &CTestDlg::OnNoAction),
    OnCommand(IDC_PUT_MESSAGE, &CTestDlg::OnPutMessage),
    OnCommand(IDC_REGISTER, &CTestDlg::OnRegister),
    OnCommand(IDC_RELEASE, &CTestDlg::OnRelease),
    OnCommand(IDC_RESET_LIST, &CTestDlg::OnResetList),
    OnCommand(IDC_RESET_TIMER, &CTestDlg::OnNoAction),
    OnCommand(IDC_SET_TIMER, &CTestDlg::OnNoAction),
    OnCommand(IDC_START_TIMER, &CTestDlg::OnNoAction),
    OnCommand(IDC_STOP_TIMER, &CTestDlg::OnNoAction),
    OnCommand(IDC_TOP_LIST, &CTestDlg::OnNoAction),
};

CTestDlg::CTestDlg(CWnd* parent) : CDialog(IDD_TEST, parent) {}

CTestDlg::~CTestDlg() = default;

bool CTestDlg::OnCmdMsg(UINT id, CCmdUI* state)
{
    return DispatchCommandFromTable(this, s_messages, id, state) || CDialog::OnCmdMsg(id, state);
}

// The panel has only buttons: nothing to exchange.
void CTestDlg::DoDataExchange(CDataExchange* pDX) { CDialog::DoDataExchange(pDX); }

void CTestDlg::OnRegister()
{
    BYTE* block = lockNewTestBlock();
    if (!block)
        return;
    CapiRegister(block, 2, 3, 4, 5);
    freeTestBlock(block);
}

void CTestDlg::OnRelease() { CapiRelease(kTestAppId); }

void CTestDlg::OnPutMessage()
{
    BYTE* block = lockNewTestBlock();
    if (!block)
        return;
    std::memcpy(block, kTestMessage, kTestBlockBytes);
    CapiPutMessage(kTestAppId, block);
    freeTestBlock(block);
}

// Straight into the list: not logged, and not counted, so the list's limit does not
// see these lines.
void CTestDlg::OnAddList()
{
    CVemtixView* view = ServiceWindow();
    if (!view)
        return;
    std::string port = "COM1";
    for (char digit = '1'; digit <= '5'; ++digit) {
        port[3] = digit;
        view->m_listTrace.AddString(port);
    }
}

// Unlike Clear Log the count stays: later trace lines count on from it.
void CTestDlg::OnResetList()
{
    if (CVemtixView* view = ServiceWindow())
        view->m_listTrace.ResetContent();
}

void CTestDlg::OnNoAction() {}
