#include "res/Resources.h"

#include "framework/Resources.h"
#include "framework/WindowStyles.h"
#include "res/ResourceIds.h"

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPixmap>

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

// A small drawn icon, so that no picture file has to ship.
QIcon mainIcon()
{
    QPixmap picture(32, 32);
    picture.fill(QColor(0, 128, 128));
    QPainter painter(&picture);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(14);
    painter.setFont(font);
    painter.drawText(picture.rect(), Qt::AlignCenter, "CAPI");
    return QIcon(picture);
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
    RegisterIcon(IDR_MAINFRAME, mainIcon());
}
