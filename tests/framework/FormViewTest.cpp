// A form view on a small template: where its controls are, how they are found, the
// controls themselves, and data exchange in both directions.
#include "framework/CButton.h"
#include "framework/CComboBox.h"
#include "framework/CDataExchange.h"
#include "framework/CEdit.h"
#include "framework/CFormView.h"
#include "framework/CListBox.h"
#include "framework/CWinApp.h"
#include "framework/DialogUnits.h"
#include "framework/Resources.h"
#include "platform/MessageBox.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

constexpr UINT kFormId = 80;
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

DialogItem item(int id, DialogItemKind kind, DWORD style, const std::string& text, int x, int y, int cx, int cy,
                std::vector<std::string> entries = {}, bool sorted = false)
{
    return DialogItem{id, kind, kChild | style, text, x, y, cx, cy, std::move(entries), sorted};
}

void registerForm()
{
    DialogTemplate form;
    form.id = kFormId;
    form.cx = 266;
    form.cy = 200;
    form.items = {
        item(-1, DialogItemKind::GroupBox, 0, "Port Settings", 5, 5, 188, 85),
        item(-1, DialogItemKind::StaticLeft, WS_GROUP, "Set to :", 10, 20, 35, 15),
        item(1026, DialogItemKind::ComboBox, CBS_DROPDOWNLIST | CBS_SORT | WS_TABSTOP, "", 55, 17, 54, 30,
             {"COM3", "COM1", "com4", "COM2"}, true),
        item(1027, DialogItemKind::ComboBox, CBS_DROPDOWNLIST | WS_TABSTOP, "", 55, 40, 54, 40,
             {"9600", "19200", "38400", "57600", "115200"}),
        item(1024, DialogItemKind::Edit, WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP, "", 55, 65, 105, 12),
        item(1028, DialogItemKind::PushButton, WS_TABSTOP, "Apply", 138, 27, 40, 15),
        item(1021, DialogItemKind::ListBox, WS_BORDER | WS_VSCROLL | LBS_NOTIFY | WS_TABSTOP, "", 9, 110, 226, 80),
        item(1061, DialogItemKind::StaticCentre, 0, "centred", 5, 192, 189, 8),
        item(-1, DialogItemKind::Icon, SS_ICON, "2", 240, 5, 20, 20),
    };
    RegisterDialog(form);
}

class TestForm : public CFormView {
public:
    TestForm() : CFormView(kFormId) {}

    void DoDataExchange(CDataExchange* pDX) override
    {
        CFormView::DoDataExchange(pDX);
        DDX_Control(pDX, 1024, m_editInit);
        DDX_Control(pDX, 1021, m_listTrace);
        DDX_Control(pDX, 1026, m_comboPort);
        DDX_Control(pDX, 1027, m_comboBaud);
        DDX_Control(pDX, 1028, m_btnApply);
        DDX_CBString(pDX, 1027, m_strBaud);
        DDX_CBString(pDX, 1026, m_strPort);
        DDX_LBString(pDX, 1021, m_strTraceSel);
        DDX_Text(pDX, 1024, m_strInitString);
        DDV_MaxChars(pDX, m_strInitString, 30);
        DDX_Text(pDX, 1061, m_strNotice);  // after the check: not reached when it refuses
    }

    CEdit m_editInit;
    CListBox m_listTrace;
    CComboBox m_comboPort;
    CComboBox m_comboBaud;
    CButton m_btnApply;
    std::string m_strBaud, m_strPort, m_strTraceSel, m_strInitString, m_strNotice;
};

class FormViewTest : public testing::Test {
protected:
    void SetUp() override
    {
        registerForm();
        host.Attach(new QWidget, 0, WS_POPUP, true);
        ASSERT_TRUE(form.Create(&host, AFX_IDW_PANE_FIRST, nullptr));
    }
    void TearDown() override { ClearResources(); }

    QWidget* widgetOf(int id) { return form.GetDlgItem(id)->GetWidget(); }
    QLineEdit* edit() { return qobject_cast<QLineEdit*>(widgetOf(1024)); }

    CWinApp app{"Form Test"};
    CWnd host;
    TestForm form;
};

int dialogUnitsToPixels(int units, int base, int perBase) { return static_cast<int>(std::lround(units * base / double(perBase))); }

} // namespace

TEST_F(FormViewTest, ControlsArePlacedByTheFontsBaseUnits)
{
    const QFont font = DialogUnits::TemplateFont("MS Sans Serif", 8);
    EXPECT_EQ(form.GetWidget()->font().pointSize(), 8);
    const QFontMetrics metrics(font);
    const int baseX = (metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") + 26) / 52;
    const int baseY = metrics.height();
    auto x = [&](int units) { return dialogUnitsToPixels(units, baseX, 4); };
    auto y = [&](int units) { return dialogUnitsToPixels(units, baseY, 8); };

    EXPECT_EQ(widgetOf(1024)->geometry(), QRect(x(55), y(65), x(105), y(12)));
    EXPECT_EQ(widgetOf(1021)->geometry(), QRect(x(9), y(110), x(226), y(80)));
    EXPECT_EQ(widgetOf(1028)->geometry(), QRect(x(138), y(27), x(40), y(15)));
    // A drop-down list's template height includes its open list; closed it is one line.
    EXPECT_EQ(widgetOf(1026)->pos(), QPoint(x(55), y(17)));
    EXPECT_EQ(widgetOf(1026)->width(), x(54));
    EXPECT_LT(widgetOf(1026)->height(), y(30));
    EXPECT_EQ(form.FormWidth(), x(266));
    EXPECT_EQ(form.FormHeight(), y(200));
}

// The units are kept from one font to the next only when the font is the same.
TEST(DialogUnits, EachFontHasItsOwnUnitsAndTheSameFontTheSameAgain)
{
    const QFont small = DialogUnits::TemplateFont("MS Sans Serif", 8);
    const QFont large = DialogUnits::TemplateFont("MS Sans Serif", 24);
    const DialogUnits smallUnits = DialogUnits::ForFont(small);
    const DialogUnits largeUnits = DialogUnits::ForFont(large);
    EXPECT_GT(largeUnits.baseX, smallUnits.baseX);
    EXPECT_GT(largeUnits.baseY, smallUnits.baseY);
    EXPECT_EQ(largeUnits.baseY, QFontMetrics(large).height());
    const DialogUnits again = DialogUnits::ForFont(small);
    EXPECT_EQ(again.baseX, smallUnits.baseX);
    EXPECT_EQ(again.baseY, QFontMetrics(small).height());
}

TEST_F(FormViewTest, ControlsAreFoundByIdWithTheirTemplateStyle)
{
    EXPECT_NE(dynamic_cast<CEdit*>(form.GetDlgItem(1024)), nullptr);
    EXPECT_NE(dynamic_cast<CListBox*>(form.GetDlgItem(1021)), nullptr);
    EXPECT_NE(dynamic_cast<CComboBox*>(form.GetDlgItem(1026)), nullptr);
    EXPECT_NE(dynamic_cast<CButton*>(form.GetDlgItem(1028)), nullptr);
    EXPECT_EQ(form.GetDlgItem(4711), nullptr);
    EXPECT_EQ(form.GetDlgItem(1024)->GetStyle(), kChild | WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP);
    EXPECT_EQ(form.GetDlgItem(1024)->GetParent(), &form);
    EXPECT_EQ(host.GetDlgItem(1024), nullptr);            // not a child of the host
    EXPECT_EQ(host.GetDescendantWindow(1024), form.GetDlgItem(1024));
    EXPECT_EQ(host.GetDescendantWindow(AFX_IDW_PANE_FIRST), &form);
    EXPECT_EQ(form.GetDlgItem(1061)->GetWindowText(), "centred");
    form.GetDlgItem(1024)->EnableWindow(FALSE);
    EXPECT_FALSE(form.GetDlgItem(1024)->IsWindowEnabled());
    EXPECT_TRUE(form.GetDlgItem(1024)->GetStyle() & WS_DISABLED);
}

TEST_F(FormViewTest, BindingHandsTheControlToTheMemberObject)
{
    CWnd* stand = form.GetDlgItem(1024);
    const HWND standHandle = stand->GetSafeHwnd();
    QWidget* widget = stand->GetWidget();
    ASSERT_TRUE(form.UpdateData(FALSE));
    EXPECT_EQ(form.GetDlgItem(1024), &form.m_editInit);
    EXPECT_EQ(form.m_editInit.GetWidget(), widget);
    EXPECT_EQ(form.m_editInit.GetDlgCtrlID(), 1024);
    EXPECT_FALSE(IsWindow(standHandle));
    EXPECT_TRUE(IsWindow(form.m_editInit.GetSafeHwnd()));
    EXPECT_TRUE(form.UpdateData(FALSE));  // a second exchange binds nothing new
    EXPECT_EQ(form.GetDlgItem(1024), &form.m_editInit);

    CEdit wrongKind;
    EXPECT_FALSE(wrongKind.SubclassDlgItem(1021, &form));
    EXPECT_FALSE(wrongKind.SubclassDlgItem(1024, &form));  // taken already
}

TEST_F(FormViewTest, SortedComboInsertsInOrderAndEveryListStartsWithoutSelection)
{
    ASSERT_TRUE(form.UpdateData(FALSE));
    std::vector<std::string> ports;
    for (int i = 0; i < form.m_comboPort.GetCount(); ++i)
        ports.push_back(form.m_comboPort.GetLBText(i));
    EXPECT_EQ(ports, (std::vector<std::string>{"COM1", "COM2", "COM3", "com4"}));
    EXPECT_EQ(form.m_comboBaud.GetLBText(4), "115200");
    EXPECT_EQ(form.m_comboPort.GetCurSel(), CB_ERR);
    EXPECT_EQ(form.m_comboBaud.GetCurSel(), CB_ERR);
    EXPECT_EQ(form.m_listTrace.GetCurSel(), LB_ERR);
    EXPECT_EQ(form.m_comboBaud.SetCurSel(7), CB_ERR);
    EXPECT_EQ(form.m_comboBaud.GetCurSel(), CB_ERR);
    EXPECT_EQ(form.m_comboBaud.GetLBText(9), "");
}

TEST_F(FormViewTest, ExchangeToTheControls)
{
    ASSERT_TRUE(form.UpdateData(FALSE));
    form.m_comboPort.SetCurSel(2);
    form.m_listTrace.AddString("first");
    form.m_strInitString = "ATZ";
    form.m_strBaud = "192";      // selects the entry it begins
    form.m_strPort = "";         // changes nothing
    form.m_strTraceSel = "";
    ASSERT_TRUE(form.UpdateData(FALSE));
    EXPECT_EQ(edit()->text(), "ATZ");
    EXPECT_EQ(form.m_comboBaud.GetCurSel(), 1);
    EXPECT_EQ(form.m_comboPort.GetCurSel(), 2);
    EXPECT_EQ(form.m_listTrace.GetCurSel(), LB_ERR);

    form.m_strPort = "com4";     // any case
    form.m_strBaud = "7777";     // no entry begins so: the selection stays
    form.m_strTraceSel = "FIR";
    ASSERT_TRUE(form.UpdateData(FALSE));
    EXPECT_EQ(form.m_comboPort.GetCurSel(), 3);
    EXPECT_EQ(form.m_comboBaud.GetCurSel(), 1);
    EXPECT_EQ(form.m_listTrace.GetCurSel(), 0);
}

TEST_F(FormViewTest, ExchangeToTheMembers)
{
    ASSERT_TRUE(form.UpdateData(FALSE));
    form.m_listTrace.AddString("one");
    form.m_listTrace.AddString("two");
    form.m_comboPort.SetCurSel(0);
    edit()->setText(QString::fromLatin1("AT&F\xE9"));
    form.m_strBaud = "stale";
    form.m_strTraceSel = "stale";
    ASSERT_TRUE(form.UpdateData(TRUE));
    EXPECT_EQ(form.m_strPort, "COM1");
    EXPECT_EQ(form.m_strBaud, "");
    EXPECT_EQ(form.m_strTraceSel, "");
    EXPECT_EQ(form.m_strInitString, "AT&F\xE9");
    form.m_listTrace.SetCurSel(1);
    ASSERT_TRUE(form.UpdateData(TRUE));
    EXPECT_EQ(form.m_strTraceSel, "two");
}

TEST_F(FormViewTest, OverlongEntryIsRefusedWithTheMessageAndTheFocusInIt)
{
    ASSERT_TRUE(form.UpdateData(FALSE));
    form.GetDlgItem(1061)->SetWindowText("shown");
    form.m_strNotice = "untouched";
    const std::string longText(31, 'A');
    edit()->setText(QString::fromStdString(longText));
    MessageBoxCapture boxes;
    EXPECT_FALSE(form.UpdateData(TRUE));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Please enter no more than 30 characters.");
    EXPECT_EQ(boxes.Boxes()[0].caption, "Form Test");
    EXPECT_EQ(boxes.Boxes()[0].type, MB_ICONEXCLAMATION);
    EXPECT_EQ(boxes.Boxes()[0].owner, 0);
    EXPECT_EQ(form.m_strInitString, longText);  // taken before the check
    EXPECT_EQ(form.m_strNotice, "untouched");   // the exchange stopped there
    EXPECT_EQ(form.GetWidget()->window()->focusWidget(), edit());
    EXPECT_EQ(edit()->selectedText().toStdString(), longText);

    edit()->setText(QString(30, 'A'));
    EXPECT_TRUE(form.UpdateData(TRUE));
    EXPECT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(form.m_strNotice, "shown");
}

TEST_F(FormViewTest, LimitedEditRefusesTypingButKeepsTheProgramsText)
{
    ASSERT_TRUE(form.UpdateData(FALSE));
    form.m_editInit.LimitText(5);
    QTest::keyClicks(edit(), "abcdefg");
    EXPECT_EQ(edit()->text(), "abcde");

    form.m_editInit.SetWindowText("1234567");
    EXPECT_EQ(form.m_editInit.GetWindowText(), "1234567");
    edit()->end(false);
    QTest::keyClicks(edit(), "8");
    EXPECT_EQ(edit()->text(), "1234567");
    QTest::keyClick(edit(), Qt::Key_Backspace);
    EXPECT_EQ(edit()->text(), "123456");

    form.m_editInit.SetSel(0, -1);
    EXPECT_EQ(edit()->selectedText(), "123456");
    form.m_editInit.SetSel(1, 3);
    EXPECT_EQ(edit()->selectedText(), "23");
}

TEST_F(FormViewTest, ListAddsLinesWithoutSelectingOrScrolling)
{
    ASSERT_TRUE(form.UpdateData(FALSE));
    auto* list = qobject_cast<QListWidget*>(widgetOf(1021));
    form.GetWidget()->resize(600, 600);
    form.GetWidget()->show();
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(form.m_listTrace.AddString("line " + std::to_string(i)), i);
    EXPECT_EQ(form.m_listTrace.GetCount(), 200);
    EXPECT_EQ(form.m_listTrace.GetCurSel(), LB_ERR);
    EXPECT_EQ(list->verticalScrollBar()->value(), 0);
    EXPECT_EQ(form.m_listTrace.DeleteString(0), 199);
    EXPECT_EQ(form.m_listTrace.GetText(0), "line 1");
    EXPECT_EQ(form.m_listTrace.DeleteString(199), LB_ERR);
    EXPECT_EQ(form.m_listTrace.GetText(500), "");
    EXPECT_EQ(form.m_listTrace.SetCurSel(3), 3);
    EXPECT_EQ(form.m_listTrace.GetCurSel(), 3);
    EXPECT_EQ(form.m_listTrace.SetCurSel(-1), LB_ERR);
    EXPECT_EQ(form.m_listTrace.GetCurSel(), LB_ERR);
    form.m_listTrace.ResetContent();
    EXPECT_EQ(form.m_listTrace.GetCount(), 0);
}
