#include "msn/SettingsFile.h"

#include "app/CMainFrame.h"
#include "platform/DebugOutput.h"
#include "platform/FileLinks.h"
#include "platform/MessageBox.h"
#include "platform/ProfileFile.h"
#include "service/CVemtixView.h"

#include <string>
#include <vector>

namespace {

// One digit: the list's selection index. Without a selection (index -1) that would
// be '/', which the reader cannot take for a digit, so the key is left as it was.
void addSelection(std::vector<ProfileEdit>& edits, const char* key, const CComboBox& list, char* value)
{
    const int index = list.GetCurSel();
    if (index < 0)
        return;
    value[0] = static_cast<char>('0' + index);
    value[1] = '\0';
    edits.push_back({kSettingsSection, key, value});
}

} // namespace

void WriteSettingsFile(CMainFrame* frame)
{
    CVemtixView* view = ServiceWindow();
    if (!frame || !view)
        return;
    if (!view->UpdateData(TRUE))
        return;
    std::vector<ProfileEdit> edits;
    char port[2];
    char speed[2];
    addSelection(edits, "ComId", view->m_comboPort, port);
    addSelection(edits, "BaudRate", view->m_comboBaud, speed);
    const char trace[2] = {static_cast<char>('0' + static_cast<unsigned char>(frame->m_bUserTrace)), '\0'};
    edits.push_back({kSettingsSection, "LogOrNot", trace});
    edits.push_back({kSettingsSection, "InitString", view->m_strInitString.c_str()});
    // One replace of the file, so that a kill leaves the old settings or the new ones,
    // never a mix. Only a file of the user's is replaced: through a link, another
    // user's file would get the user's settings. A failure is shown, and the
    // window keeps what it shows; the Apply step runs all the same.
    std::string why;
    const std::string target = ProfileFileTarget(kSettingsFileName, why);
    if (!target.empty())
        why = WhyNotOwnRegularFile(target);
    if (why.empty())
        WritePrivateProfileEdits(edits, kSettingsFileName, &why);
    if (!why.empty())
        frame->MessageBox("The settings could not be saved: " + why + ".", nullptr, MB_ICONEXCLAMATION);
    view->ApplySettings();
}

void WarnOfUnreadableSettingsFile()
{
    std::string path;
    const std::string reason = UnreadableProfileFile(kSettingsFileReadName, path);
    if (!reason.empty())
        OutputWarning("the settings file " + path + " cannot be read (" + reason + "); it is used as missing");
}
