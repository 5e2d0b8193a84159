// Modal dialogs: how they end (Enter, Escape, the close button, a timer), their
// message tables, what runs during their loop, and their placement and colours.
#include "framework/CDataExchange.h"
#include "framework/CDialog.h"
#include "framework/CEdit.h"
#include "framework/CWinApp.h"
#include "framework/Resources.h"
#include "platform/MessageBox.h"
#include "platform/TestClock.h"
#include "tests/support/RecordingWindow.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPalette>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

constexpr UINT kNoticeId = 103;
constexpr UINT kNumbersId = 106;
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

void registerDialogs()
{
    DialogTemplate notice;
    notice.id = kNoticeId;
    notice.cx = 197;
    notice.cy = 30;
    notice.style = WS_POPUP | WS_VISIBLE | DS_MODALFRAME;
    notice.items = {{1061, DialogItemKind::StaticCentre, kChild, "", 5, 10, 189, 12, {}, false}};
    RegisterDialog(notice);

    DialogTemplate numbers;
    numbers.id = kNumbersId;
    numbers.caption = "Phone Numbers";
    numbers.cx = 303;
    numbers.cy = 167;
    numbers.style = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    numbers.items = {
        {IDOK, DialogItemKind::DefaultPushButton, kChild | WS_TABSTOP, "OK", 156, 128, 50, 14, {}, false},
        {IDCANCEL, DialogItemKind::PushButton, kChild | WS_TABSTOP, "Cancel", 237, 128, 50, 14, {}, false},
        {1000, DialogItemKind::Edit, kChild | WS_BORDER | WS_TABSTOP, "", 39, 14, 81, 13, {}, false},
    };
    RegisterDialog(numbers);
}

// The timed notice: ends itself with 1 when its own timer expires.
class NoticeDialog : public CDialog {
public:
    NoticeDialog() : CDialog(kNoticeId) {}

    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        CenterWindow();
        m_nTimerId = SetTimer(m_nTimerId, 5000);
        if (onInit)
            onInit(*this);
        return TRUE;
    }
    void DoDataExchange(CDataExchange* pDX) override { DDX_Text(pDX, 1061, m_strText); }
    LRESULT OnTimer(WPARAM id, LPARAM)
    {
        if (id == m_nTimerId) {
            KillTimer(m_nTimerId);
            EndDialog(IDOK);
        }
        return 0;
    }

    std::string m_strText;
    UINT m_nTimerId = 1;
    std::function<void(NoticeDialog&)> onInit;

protected:
    bool OnWndMsg(UINT m, WPARAM w, LPARAM l, LRESULT* r) override;

private:
    static const MessageEntry<NoticeDialog> s_messages[];
};

const MessageEntry<NoticeDialog> NoticeDialog::s_messages[] = {
    OnMessage(WM_TIMER, &NoticeDialog::OnTimer),
};

bool NoticeDialog::OnWndMsg(UINT m, WPARAM w, LPARAM l, LRESULT* r)
{
    return DispatchFromTable(this, s_messages, m, w, l, r) || CDialog::OnWndMsg(m, w, l, r);
}

// Command 1 mapped in its own table, ending through the base OnOK.
class NumbersDialog : public CDialog {
public:
    NumbersDialog() : CDialog(kNumbersId) {}

    void DoDataExchange(CDataExchange* pDX) override
    {
        DDX_Control(pDX, 1000, m_editFirst);
        DDX_Text(pDX, 1000, m_strMsn0);
        DDV_MaxChars(pDX, m_strMsn0, 20);
    }
    void OnOK() override
    {
        log.push_back("own OnOK");
        CDialog::OnOK();
    }
    void OnCancel() override
    {
        log.push_back("own OnCancel");
        CDialog::OnCancel();
    }

    CEdit m_editFirst;
    std::string m_strMsn0;
    std::vector<std::string> log;

    bool OnCmdMsg(UINT id, CCmdUI* state) override;

private:
    static const MessageEntry<NumbersDialog> s_messages[];
};

const MessageEntry<NumbersDialog> NumbersDialog::s_messages[] = {
    OnCommand(IDOK, &NumbersDialog::OnOK),
};

bool NumbersDialog::OnCmdMsg(UINT id, CCmdUI* state)
{
    return DispatchCommandFromTable(this, s_messages, id, state) || CDialog::OnCmdMsg(id, state);
}

// Runs `step` inside the modal loop that DoModal is about to start.
void inLoop(std::function<void()> step) { QTimer::singleShot(0, std::move(step)); }

QWidget* activeDialog() { return QApplication::activeModalWidget(); }

class DialogTest : public testing::Test {
protected:
    void SetUp() override { registerDialogs(); }
    void TearDown() override { ClearResources(); }

    CWinApp app{"Dialog Test"};
};

} // namespace

TEST_F(DialogTest, EnterEndsWithOkAndEscapeOrCloseWithCancel)
{
    struct Case {
        const char* name;
        std::function<void(QWidget*)> act;
        int result;
    };
    const std::vector<Case> cases = {
        {"Enter", [](QWidget* d) { QTest::keyClick(d, Qt::Key_Return); }, IDOK},
        {"keypad Enter", [](QWidget* d) { QTest::keyClick(d, Qt::Key_Enter, Qt::KeypadModifier); }, IDOK},
        {"Escape", [](QWidget* d) { QTest::keyClick(d, Qt::Key_Escape); }, IDCANCEL},
        {"close button", [](QWidget* d) { d->close(); }, IDCANCEL},
    };
    for (const Case& c : cases) {
        NoticeDialog notice;
        notice.m_strText = "There may have some CAPI(AP) running\n";
        std::string shown;
        inLoop([&] {
            shown = notice.GetDlgItem(1061)->GetWindowText();
            c.act(activeDialog());
        });
        EXPECT_EQ(notice.DoModal(), c.result) << c.name;
        EXPECT_EQ(shown, notice.m_strText) << c.name;
        EXPECT_EQ(notice.GetSafeHwnd(), 0) << c.name;  // the window lived for the run only
    }
}

TEST_F(DialogTest, OwnTimerEndsTheDialogAndAnotherTimerIdDoesNot)
{
    TestClock clock;
    NoticeDialog notice;
    bool stillOpenAfterForeignTimer = false;
    inLoop([&] {
        notice.SendMessage(WM_TIMER, 9, 0);
        stillOpenAfterForeignTimer = activeDialog() != nullptr;
        clock.Advance(4999);
        EXPECT_NE(activeDialog(), nullptr);
        clock.Advance(1);
    });
    EXPECT_EQ(notice.DoModal(), IDOK);
    EXPECT_TRUE(stillOpenAfterForeignTimer);
    EXPECT_EQ(clock.RunningCount(), 0);

    // A second run has a fresh window and its own timer.
    inLoop([&] { clock.Advance(5000); });
    EXPECT_EQ(notice.DoModal(), IDOK);
}

TEST_F(DialogTest, EndDialogFromAPostedMessage)
{
    NoticeDialog notice;
    notice.m_nTimerId = 0;  // no timer of its own
    inLoop([&] { notice.PostMessage(WM_TIMER, 0, 0); });
    // Timer id 0 is refused, so the notice's id is 0 and the posted WM_TIMER 0 matches it.
    EXPECT_EQ(notice.DoModal(), IDOK);

    NoticeDialog early;
    early.onInit = [](NoticeDialog& d) { d.EndDialog(7); };
    EXPECT_EQ(early.DoModal(), 7);  // ended before its loop ran
}

TEST_F(DialogTest, PostedMessagesReachOtherWindowsDuringTheModalLoop)
{
    RecordingWindow service;
    NoticeDialog notice;
    int seenInLoop = 0;
    PostMessage(service.Handle(), WM_USER + 5, 1, 2);
    inLoop([&] {
        QTimer::singleShot(0, [&] {
            seenInLoop = service.Count(WM_USER + 5);
            notice.EndDialog(IDCANCEL);
        });
    });
    EXPECT_EQ(notice.DoModal(), IDCANCEL);
    EXPECT_EQ(seenInLoop, 1);
}

TEST_F(DialogTest, TableMapsOkAndTheBaseOkRefusesAnOverlongEntry)
{
    NumbersDialog numbers;
    numbers.m_strMsn0 = "123";
    MessageBoxCapture boxes;
    std::vector<std::string> steps;
    inLoop([&] {
        QWidget* dialog = activeDialog();
        auto* edit = qobject_cast<QLineEdit*>(numbers.m_editFirst.GetWidget());
        steps.push_back(edit->text().toStdString());
        EXPECT_EQ(dialog->focusWidget(), numbers.GetDlgItem(IDOK)->GetWidget());  // first tab stop
        edit->setText(QString(21, '9'));
        edit->setFocus();
        QTest::keyClick(dialog, Qt::Key_Return);  // the default button's command
        steps.push_back(activeDialog() ? "still open" : "closed");
        edit->setText(QString(20, '9'));
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    EXPECT_EQ(numbers.DoModal(), IDOK);
    EXPECT_EQ(steps, (std::vector<std::string>{"123", "still open"}));
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{"Please enter no more than 20 characters."}));
    EXPECT_EQ(numbers.m_strMsn0, std::string(20, '9'));
    EXPECT_EQ(numbers.log, (std::vector<std::string>{"own OnOK", "own OnOK"}));
    EXPECT_EQ(numbers.m_editFirst.GetWidget(), nullptr);  // unbound with the window
}

TEST_F(DialogTest, ButtonsSendTheirIdsAndCancelReachesOnCancel)
{
    NumbersDialog numbers;
    inLoop([&] { QTest::mouseClick(numbers.GetDlgItem(IDCANCEL)->GetWidget(), Qt::LeftButton); });
    EXPECT_EQ(numbers.DoModal(), IDCANCEL);
    EXPECT_EQ(numbers.log, (std::vector<std::string>{"own OnCancel"}));
}

TEST_F(DialogTest, MissingTemplateFails)
{
    CDialog missing(4242);
    EXPECT_EQ(missing.DoModal(), -1);
}

TEST_F(DialogTest, NoticeIsCentredOnTheScreenWithoutAnOwnerAndUsesTheDialogColours)
{
    app.SetDialogBkColor(RGB(192, 192, 192), RGB(0, 0, 0));
    NoticeDialog notice;
    QRect placed;
    QColor background;
    inLoop([&] {
        QWidget* dialog = activeDialog();
        placed = dialog->geometry();
        background = dialog->palette().color(QPalette::Window);
        notice.EndDialog(IDOK);
    });
    notice.DoModal();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE(std::abs(placed.center().x() - screen.center().x()), 1);
    EXPECT_LE(std::abs(placed.center().y() - screen.center().y()), 1);
    EXPECT_EQ(background, QColor(192, 192, 192));
}
