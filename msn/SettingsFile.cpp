#include "msn/SettingsFile.h"

#include "app/CMainFrame.h"
#include "platform/ProfileFile.h"
#include "service/CVemtixView.h"

namespace {

// One digit: the list's selection index. Without a selection (index -1) that would
// be '/', which the reader cannot take for a digit, so the key is left as it was.
void writeSelection(const char* key, const CComboBox& list)
{
    const int index = list.GetCurSel();
    if (index < 0)
        return;
    const char value[2] = {static_cast<char>('0' + index), '\0'};
    WritePrivateProfileString(kSettingsSection, key, value, kSettingsFileName);
}

} // namespace

void WriteSettingsFile(CMainFrame* frame)
{
    CVemtixView* view = ServiceWindow();
    if (!frame || !view)
        return;
    if (!view->UpdateData(TRUE))
        return;
    writeSelection("ComId", view->m_comboPort);
    writeSelection("BaudRate", view->m_comboBaud);
    const char trace[2] = {static_cast<char>('0' + static_cast<unsigned char>(frame->m_bUserTrace)), '\0'};
    // Results are not looked at: a key that cannot be written does not stop the rest.
    WritePrivateProfileString(kSettingsSection, "LogOrNot", trace, kSettingsFileName);
    WritePrivateProfileString(kSettingsSection, "InitString", view->m_strInitString.c_str(), kSettingsFileName);
    view->ApplySettings();
}
