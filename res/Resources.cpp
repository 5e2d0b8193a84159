#include "res/Resources.h"

#include "framework/LazyIcon.h"
#include "framework/Resources.h"
#include "framework/WindowStyles.h"
#include "res/ResourceIds.h"

#include <QIcon>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Item texts as stored: the text after a tab is only shown, and several of the keys
// it names are not the ones the accelerator table binds.
MenuResource mainMenu()
{
    MenuResource menu;
    menu.popups = {
        {"&File", {{"&Save Settings", ID_SAVE_SETTINGS}, MenuSeparator(), {"E&xit", ID_EXIT}}},
        {"&Options",
         {{"&User Trace \tCtrl+U", ID_USER_TRACE},
          {"R&D Trace\tCtrl+D", ID_RD_TRACE},
          {"&Clear Log\tCtrl+C", ID_CLEAR_LOG},
          {"Save &Trace\tCtrl+T", ID_SAVE_TRACE},
          MenuSeparator(),
          {"&Status Bar\tCtrl+S", ID_STATUS_BAR},
          {"&MSN Setting\tCtrl+M", ID_MSN_SETTING}}},
        {"&Help", {{"&About Vemtix...", ID_ABOUT}}},
        // Removed when the frame is created: Test is reached by Alt+T only.
        {"&Debug", {{"&Test", ID_TEST}}},
    };
    return menu;
}

AcceleratorTable mainAccelerators()
{
    AcceleratorTable table;
    table.entries = {
        {'A', FALT, ID_ABOUT},
        {'C', FCONTROL, ID_CLEAR_LOG},
        {'L', FCONTROL, ID_USER_TRACE},
        {'N', FCONTROL, ID_RD_TRACE},
        {'S', FCONTROL, ID_STATUS_BAR},
        {'S', FALT, ID_SAVE_SETTINGS},
        {'T', FALT, ID_TEST},
        {'X', FALT, ID_EXIT},
    };
    return table;
}

DialogItem item(int id, DialogItemKind kind, DWORD style, std::string text, int x, int y, int cx,
                int cy)
{
    DialogItem made;
    made.id = id;
    made.kind = kind;
    made.style = WS_CHILD | WS_VISIBLE | style;
    made.text = std::move(text);
    made.x = x;
    made.y = y;
    made.cx = cx;
    made.cy = cy;
    return made;
}

DialogTemplate aboutBox()
{
    DialogTemplate dialog;
    dialog.id = IDD_ABOUTBOX;
    dialog.caption = "About Vemtix";
    dialog.x = 34;
    dialog.y = 22;
    dialog.cx = 217;
    dialog.cy = 55;
    dialog.style = DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT;
    dialog.items = {
        item(-1, DialogItemKind::Icon, SS_ICON, "2", 11, 17, 20, 20),
        item(-1, DialogItemKind::StaticLeft, SS_LEFT, "Vemtix Application Version 0.94", 40, 10, 119, 8),
        item(-1, DialogItemKind::StaticLeft, SS_LEFT, "CAPI 1.1 service host for Linux", 40, 25, 119, 8),
        item(1, DialogItemKind::DefaultPushButton, BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP, "OK", 176, 6, 32, 14),
    };
    return dialog;
}

DialogTemplate serviceForm()
{
    DialogTemplate form;
    form.id = IDD_VEMTIX_FORM;
    form.cx = 266;
    form.cy = 200;
    form.style = WS_CHILD | DS_SETFONT;

    DialogItem port = item(IDC_PORT, DialogItemKind::ComboBox,
                           CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL | WS_TABSTOP, "", 55, 17, 54, 30);
    port.sorted = true;
    port.listItems = {"COM1", "COM2", "COM3", "COM4"};
    DialogItem baud = item(IDC_BAUD, DialogItemKind::ComboBox, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP,
                           "", 55, 40, 54, 40);
    baud.listItems = {"9600", "19200", "38400", "57600", "115200"};

    form.items = {
        item(-1, DialogItemKind::GroupBox, BS_GROUPBOX, "Port Settings", 5, 5, 188, 85),
        item(-1, DialogItemKind::StaticLeft, SS_LEFT | WS_GROUP, "Set to :", 10, 20, 35, 15),
        port,
        item(-1, DialogItemKind::StaticLeft, SS_LEFT | WS_GROUP, "Baud Rate :", 10, 43, 41, 14),
        baud,
        item(-1, DialogItemKind::StaticLeft, SS_LEFT | WS_GROUP, "Init String : ", 11, 67, 43, 13),
        item(IDC_INIT_STRING, DialogItemKind::Edit, ES_LEFT | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, "",
             55, 65, 105, 12),
        item(IDC_APPLY, DialogItemKind::PushButton, BS_PUSHBUTTON | WS_TABSTOP, "Apply", 138, 27, 40, 15),
        item(IDC_EXIT, DialogItemKind::PushButton, BS_PUSHBUTTON | WS_TABSTOP, "Exit", 201, 34, 40, 15),
        item(-1, DialogItemKind::GroupBox, BS_GROUPBOX, "Trace Log", 3, 95, 240, 105),
        item(IDC_TRACE_LIST, DialogItemKind::ListBox,
             LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_BORDER | WS_VSCROLL | WS_TABSTOP, "", 9, 110, 226, 80),
    };
    return form;
}

// No title bar and no buttons: the notice goes by itself, or by Enter or Escape.
DialogTemplate noticeBox()
{
    DialogTemplate dialog;
    dialog.id = IDD_NOTICE;
    dialog.cx = 197;
    dialog.cy = 30;
    dialog.style = WS_POPUP | WS_VISIBLE | WS_DLGFRAME | DS_SETFONT;
    dialog.items = {
        item(IDC_NOTICE_TEXT, DialogItemKind::StaticCentre, SS_CENTER, "", 5, 10, 189, 12),
    };
    return dialog;
}

// The hidden test panel: push buttons only, no OK or Cancel; Escape or the close
// button end it.
DialogTemplate testPanel()
{
    DialogTemplate dialog;
    dialog.id = IDD_TEST;
    dialog.caption = "TEST";
    dialog.cx = 137;
    dialog.cy = 123;
    dialog.style = WS_POPUP | WS_VISIBLE | WS_DLGFRAME | WS_CAPTION | WS_SYSMENU | DS_SETFONT;
    constexpr DWORD button = BS_PUSHBUTTON | WS_TABSTOP;
    dialog.items = {
        item(IDC_REGISTER, DialogItemKind::PushButton, button, "REGISTER", 5, 5, 60, 14),
        item(IDC_RELEASE, DialogItemKind::PushButton, button, "RELEASE", 5, 25, 60, 14),
        item(IDC_PUT_MESSAGE, DialogItemKind::PushButton, button, "PUT_MESSAGE", 5, 45, 60, 14),
        item(IDC_START_TIMER, DialogItemKind::PushButton, button, "START_TIMER", 5, 65, 60, 14),
        item(IDC_SET_TIMER, DialogItemKind::PushButton, button, "SET_TIMER", 5, 85, 60, 14),
        item(IDC_CLEAR_TIMER, DialogItemKind::PushButton, button, "CLEAR_TIMER", 5, 105, 60, 14),
        item(IDC_RESET_TIMER, DialogItemKind::PushButton, button, "RESET_TIMER", 70, 5, 60, 14),
        item(IDC_STOP_TIMER, DialogItemKind::PushButton, button, "STOP_TIMER", 70, 25, 60, 14),
        item(IDC_ADD_LIST, DialogItemKind::PushButton, button, "ADD_LIST", 70, 45, 60, 14),
        item(IDC_TOP_LIST, DialogItemKind::PushButton, button, "TOP_LIST", 85, 65, 40, 15),
        item(IDC_RESET_LIST, DialogItemKind::PushButton, button, "RESET_LIST", 85, 85, 40, 15),
    };
    return dialog;
}

// Template order is tab order: OK comes first and so has the focus. Edit field
// IDC_MSN0 + n stands beside the label "MSNn:".
DialogTemplate msnDialog()
{
    constexpr DWORD kLabel = SS_LEFT | WS_GROUP;
    constexpr DWORD kField = ES_LEFT | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
    DialogTemplate dialog;
    dialog.id = IDD_MSN;
    dialog.caption = "Phone Numbers";
    dialog.cx = 303;
    dialog.cy = 167;
    dialog.style = DS_MODALFRAME | WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_SETFONT;
    dialog.items = {
        item(1, DialogItemKind::DefaultPushButton, BS_DEFPUSHBUTTON | WS_TABSTOP, "OK", 156, 128, 50, 14),
        item(2, DialogItemKind::PushButton, BS_PUSHBUTTON | WS_TABSTOP, "Cancel", 237, 128, 50, 14),
        item(-1, DialogItemKind::StaticLeft, kLabel, "MSN1:", 6, 40, 30, 7),
        item(-1, DialogItemKind::StaticLeft, kLabel, "MSN2:", 6, 66, 30, 8),
        item(-1, DialogItemKind::StaticLeft, kLabel, "MSN3:", 5, 94, 30, 8),
        item(-1, DialogItemKind::StaticLeft, kLabel, "MSN4:", 5, 119, 30, 8),
        item(-1, DialogItemKind::StaticLeft, kLabel, "MSN0:", 6, 15, 30, 7),
        item(-1, DialogItemKind::StaticLeft, kLabel, "MSN5:", 5, 146, 30, 8),
        item(IDC_MSN0 + 0, DialogItemKind::Edit, kField, "", 39, 14, 81, 13),
        item(IDC_MSN0 + 1, DialogItemKind::Edit, kField, "", 38, 38, 81, 13),
        item(IDC_MSN0 + 2, DialogItemKind::Edit, kField, "", 38, 64, 82, 13),
        item(IDC_MSN0 + 3, DialogItemKind::Edit, kField, "", 39, 91, 82, 13),
        item(IDC_MSN0 + 4, DialogItemKind::Edit, kField, "", 39, 117, 82, 13),
        item(IDC_MSN0 + 5, DialogItemKind::Edit, kField, "", 38, 142, 82, 13),
        item(-1, DialogItemKind::StaticLeft, kLabel, "MSN6:", 137, 16, 30, 8),
        item(-1, DialogItemKind::StaticLeft, kLabel, "MSN7:", 137, 41, 30, 8),
        item(-1, DialogItemKind::StaticLeft, kLabel, "MSN8:", 137, 67, 30, 8),
        item(-1, DialogItemKind::StaticLeft, kLabel, "MSN9:", 137, 92, 30, 8),
        item(IDC_MSN0 + 6, DialogItemKind::Edit, kField, "", 171, 12, 81, 13),
        item(IDC_MSN0 + 7, DialogItemKind::Edit, kField, "", 170, 39, 81, 13),
        item(IDC_MSN0 + 8, DialogItemKind::Edit, kField, "", 170, 66, 81, 13),
        item(IDC_MSN0 + 9, DialogItemKind::Edit, kField, "", 170, 89, 81, 13),
    };
    return dialog;
}

// The installed icon's own pictures, rendered from its SVG when the program is
// built, so that the window and the desktop show one icon. Read when first shown.
QIcon mainIcon()
{
    std::vector<std::pair<QString, QSize>> files;
    for (int size : {16, 32, 48})
        files.emplace_back(QStringLiteral(":/icons/%1x%1/vemtix.png").arg(size), QSize(size, size));
    return LazyIcon(std::move(files));
}

} // namespace

void RegisterVemtixResources()
{
    RegisterString(IDR_MAINFRAME,
                   "Vemtix Windows Application\nVemtix\nVemtix Document\n\n\nVemtix.Document\nVemtix Document");
    RegisterString(AFX_IDS_APP_TITLE, "Vemtix Windows Application");
    RegisterMenu(IDR_MAINFRAME, mainMenu());
    RegisterAccelerators(IDR_MAINFRAME, mainAccelerators());
    RegisterDialog(aboutBox());
    RegisterDialog(serviceForm());
    RegisterDialog(noticeBox());
    RegisterDialog(testPanel());
    RegisterDialog(msnDialog());
    RegisterIcon(IDR_MAINFRAME, mainIcon());
}
