// The modal run of a dialog or a message box: it ends as QDialog::exec would, when
// the dialog is done, hidden or destroyed, and also when it is ended while it is
// being shown, before the loop runs.
#include "framework/DialogFrame.h"

#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Ends the run from inside its loop by `how`; a run that goes on regardless is
// ended after a while with -99, so that the case fails instead of hanging.
int runEndedBy(const std::function<void(QDialog*)>& how)
{
    QPointer<QDialog> dialog = new QDialog;
    QTimer::singleShot(0, dialog, [dialog, how] { how(dialog); });
    QTimer::singleShot(3000, dialog, [dialog] { dialog->done(-99); });
    const int result = RunModal(*dialog);
    delete dialog;
    return result;
}

// Ends a dialog as soon as it shows, before any loop runs.
class EndsWhenShown : public QDialog {
protected:
    void showEvent(QShowEvent*) override { done(5); }
};

} // namespace

TEST(DialogFrame, TheRunEndsWhenTheDialogIsDoneHiddenOrDestroyed)
{
    EXPECT_EQ(runEndedBy([](QDialog* dialog) { dialog->done(7); }), 7);
    EXPECT_EQ(runEndedBy([](QDialog* dialog) { dialog->hide(); }), 0);
    EXPECT_EQ(runEndedBy([](QDialog* dialog) { delete dialog; }), QDialog::Rejected);
}

TEST(DialogFrame, ADialogEndedWhileItIsShownEndsTheRunAtOnce)
{
    EndsWhenShown dialog;
    QTimer::singleShot(3000, &dialog, [&] { dialog.done(-99); });
    EXPECT_EQ(RunModal(dialog), 5);
}
