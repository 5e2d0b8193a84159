// The timed notice: it shows its text centred, ends by itself when its time is up
// (on the test clock), ends early by Enter or Escape, and ignores other timers.
#include "app/CNoticeDlg.h"
#include "platform/TestClock.h"
#include "res/ResourceIds.h"
#include "tests/support/RunningProgram.h"
#include "tests/support/CaseName.h"

#include <QApplication>
#include <QDialog>
#include <QKeySequence>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// The closing newline counts: the first case compares the label's text with this whole string.
constexpr const char* kText = "There may have some CAPI(AP) running\n";

// Each case hands show() a callback that acts on the dialog while the modal loop blocks, notes
// what it saw in locals, and checks them with the dialog's result once the loop has returned.
class Notice : public testing::Test {
protected:
    // Shows the notice; `during` runs inside its modal loop, given the dialog.
    int show(WORD milliseconds, std::function<void(QDialog*)> during)
    {
        // Queued before the blocking call below, since nothing after that call runs until the
        // notice has ended; the zero timer fires once the modal loop handles events.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            // A failed ASSERT inside `during` leaves only that callback, so the closing step below
            // still runs.
            during(dialog);
            // Whatever the case left open is closed, so that the test cannot hang.
            if (dialog->isVisible() && QApplication::activeModalWidget() == dialog)
                QTest::keyClick(dialog, Qt::Key_Escape);
        });
        return program.View()->ShowTimedNotice(milliseconds, kText);
    }

    static HWND handleOf(QDialog* dialog) { return CWnd::FromWidget(dialog)->GetSafeHwnd(); }

    RunningProgram program;
    TestClock clock;
};

} // namespace

TEST_F(Notice, ShowsTheTextCentredAndEndsByItselfWhenTheTimeIsUp)
{
    bool openAt4999 = false;
    bool endedAt5000 = false;
    std::string text;
    Qt::Alignment alignment;
    QPoint offset;
    const int result = show(5000, [&](QDialog* dialog) {
        auto* label = dialog->findChild<QLabel*>();
        ASSERT_NE(label, nullptr);
        text = label->text().toStdString();
        alignment = label->alignment();
        offset = dialog->geometry().center() - program.Frame()->GetWidget()->geometry().center();
        EXPECT_TRUE(dialog->windowFlags() & Qt::FramelessWindowHint);
        EXPECT_FALSE(program.Frame()->IsWindowEnabled());
        // 4999 + 1 reaches exactly 5000, so the two readings pin the expiry to the millisecond.
        // The dialog must already be hidden when the second Advance returns.
        clock.Advance(4999);
        openAt4999 = dialog->isVisible();
        clock.Advance(1);
        endedAt5000 = !dialog->isVisible();
    });
    // The fallback Escape in show() would give IDCANCEL, so IDOK also shows that the timer ended
    // the notice.
    EXPECT_EQ(result, IDOK);
    EXPECT_TRUE(openAt4999);
    EXPECT_TRUE(endedAt5000);
    EXPECT_EQ(text, kText);
    EXPECT_TRUE(alignment & Qt::AlignHCenter);
    // QRect::center() rounds to whole pixels; one pixel off on each axis, 1 + 1 = 2, still passes.
    EXPECT_LE(offset.manhattanLength(), 2);
    EXPECT_TRUE(program.Frame()->IsWindowEnabled());
    EXPECT_EQ(clock.RunningCount(), 0);
}

TEST_F(Notice, AnotherTimersExpiryIsIgnored)
{
    bool openAfterForeignTimer = false;
    const int result = show(5000, [&](QDialog* dialog) {
        // Neither id is the notice's own, and its own timer must still run out afterwards.
        SendMessage(handleOf(dialog), WM_TIMER, 2, 0);
        SendMessage(handleOf(dialog), WM_TIMER, 0, 0);
        openAfterForeignTimer = dialog->isVisible();
        clock.Advance(5000);
    });
    EXPECT_TRUE(openAfterForeignTimer);
    EXPECT_EQ(result, IDOK);
}

TEST_F(Notice, RunsAgainWithATimerOfItsOwn)
{
    EXPECT_EQ(show(5000, [&](QDialog*) { clock.Advance(5000); }), IDOK);
    bool openAt4999 = false;
    EXPECT_EQ(show(5000,
                   [&](QDialog* dialog) {
                       // The second notice gets its full 5000 ms, whatever the first one used up.
                       // A leftover expiry would also give IDOK, so the reading at 4999 is what
                       // tells them apart.
                       clock.Advance(4999);
                       openAt4999 = dialog->isVisible();
                       clock.Advance(1);
                   }),
              IDOK);
    EXPECT_TRUE(openAt4999);
}

TEST_F(Notice, WithoutATimerOnlyAKeyEndsIt)
{
    clock.SetRefuseTimers(true);
    bool openLater = false;
    const int result = show(5000, [&](QDialog* dialog) {
        clock.Advance(60000);
        // With no timer granted even id 1 is foreign, and 0, which SetTimer returns on failure,
        // must not match as an id.
        SendMessage(handleOf(dialog), WM_TIMER, 1, 0);
        SendMessage(handleOf(dialog), WM_TIMER, 0, 0);
        openLater = dialog->isVisible();
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    EXPECT_TRUE(openLater);
    EXPECT_EQ(result, IDOK);
}

namespace {

struct KeyCase {
    Qt::Key key;
    int result;
};

void PrintTo(const KeyCase& row, std::ostream* out) { *out << QKeySequence(row.key).toString().toStdString(); }

class NoticeKey : public Notice, public testing::WithParamInterface<KeyCase> {};

} // namespace

TEST_P(NoticeKey, EndsTheNoticeAtOnceAndTakesItsTimerAlong)
{
    // The clock never moves here, so the timer cannot be what ends the notice.
    const int result = show(5000, [&](QDialog* dialog) { QTest::keyClick(dialog, GetParam().key); });
    EXPECT_EQ(result, GetParam().result);
    EXPECT_EQ(clock.RunningCount(), 0);
}

// Qt tells the main Return key from the keypad's Enter, so each has its row.
INSTANTIATE_TEST_SUITE_P(Keys, NoticeKey, testing::Values(KeyCase{Qt::Key_Return, IDOK},
                                                          KeyCase{Qt::Key_Enter, IDOK},
                                                          KeyCase{Qt::Key_Escape, IDCANCEL}), CaseName());
