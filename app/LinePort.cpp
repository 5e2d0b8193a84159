/*
 * Keeps one file-wide record of the line, overwritten by each CTL_SET_COMM_ID before the call goes
 * on to the wrapped driver.
 */
#include "app/LinePort.h"

#include "capi/SettingsBlock.h"
#include "platform/GlobalMemory.h"
#include "service/CVemtixView.h"

namespace {

LinePort g_line;

std::string portNamedBySettings()
{
    const CVemtixView* view = ServiceWindow();
    const HGLOBAL settings = view ? view->m_hSettings : 0;
    const void* block = GlobalLock(settings);
    if (!block)
        return {};
    std::string name;
    // The stored index counts from zero, so 1 gives "COM2"; a shorter block leaves the name empty.
    if (GlobalSize(settings) >= SettingsBlock::kInitStringOffset)
        name = "COM" + std::to_string(SettingsBlock::GetWord(block, SettingsBlock::kPortIndexOffset) + 1);
    GlobalUnlock(settings);
    return name;
}

} // namespace

const LinePort& NotedLinePort()
{
    return g_line;
}

void LinePortNoting::CapiControl(WORD code, DWORD value)
{
    if (code == CTL_SET_COMM_ID)
        g_line = {static_cast<std::int16_t>(value), portNamedBySettings()};
    m_driver.CapiControl(code, value);
}
