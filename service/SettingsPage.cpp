// The settings page: loaded from the driver's SettingsBlock at the first display,
// written back by Apply. The block belongs to the driver; it is locked only for
// each access, and never read or written beyond the size it has.
#include "service/CVemtixView.h"

#include "app/CMainFrame.h"
#include "capi/SettingsBlock.h"
#include "platform/GlobalMemory.h"

#include <algorithm>
#include <cstring>

namespace {

// Selects the entry at `index`, or none when there is no such entry.
void selectEntry(CComboBox& list, WORD index)
{
    list.SetCurSel(index < list.GetCount() ? index : -1);
}

} // namespace

void CVemtixView::LoadSettingsPage()
{
    if (m_hSettings == 0)
        return;
    auto* block = static_cast<const BYTE*>(GlobalLock(m_hSettings));
    if (!block)
        return;
    const DWORD size = GlobalSize(m_hSettings);

    if (size >= SettingsBlock::kPortIndexOffset + 2)
        selectEntry(m_comboPort, SettingsBlock::GetWord(block, SettingsBlock::kPortIndexOffset));
    if (size >= SettingsBlock::kSpeedIndexOffset + 2)
        selectEntry(m_comboBaud, SettingsBlock::GetWord(block, SettingsBlock::kSpeedIndexOffset));
    m_strInitString = SettingsBlock::GetInitString(block, size);
    if (CMainFrame* frame = MainFrame()) {
        frame->m_bUserTrace = 0;
        frame->m_bRDTrace = 0;
    }
    // The combo strings are still empty, so the selections made above stand.
    UpdateData(FALSE);
    GlobalUnlock(m_hSettings);
}

void CVemtixView::ApplySettings()
{
    if (!UpdateData(TRUE))
        return;
    if (m_hSettings == 0)
        return;
    auto* block = static_cast<BYTE*>(GlobalLock(m_hSettings));
    if (!block)
        return;
    const DWORD size = GlobalSize(m_hSettings);

    // No selection stores -1, all bits set.
    if (size >= SettingsBlock::kSpeedIndexOffset + 2)
        SettingsBlock::PutWord(block, SettingsBlock::kSpeedIndexOffset, static_cast<WORD>(m_comboBaud.GetCurSel()));
    if (size >= SettingsBlock::kPortIndexOffset + 2)
        SettingsBlock::PutWord(block, SettingsBlock::kPortIndexOffset, static_cast<WORD>(m_comboPort.GetCurSel()));
    if (size > SettingsBlock::kInitStringOffset) {
        // With its NUL; a block too small for the whole string keeps what fits.
        const std::size_t room = size - SettingsBlock::kInitStringOffset;
        const std::size_t length = std::min(m_strInitString.size(), room - 1);
        char* text = reinterpret_cast<char*>(block + SettingsBlock::kInitStringOffset);
        std::memcpy(text, m_strInitString.data(), length);
        text[length] = '\0';
    }
    GlobalUnlock(m_hSettings);
}
