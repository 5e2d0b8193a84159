#include "framework/QtMessageBoxPresenter.h"

#include "framework/CWnd.h"
#include "framework/DialogColors.h"
#include "framework/DialogFrame.h"
#include "framework/Latin1.h"
#include "platform/MessageBox.h"

#include <QGridLayout>
#include <QMessageBox>
#include <QWindow>

namespace {

QMessageBox::Icon iconFor(UINT type)
{
    switch (type & 0x00F0) {
    case MB_ICONSTOP: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONEXCLAMATION: return QMessageBox::Warning;
    case MB_ICONINFORMATION: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

int present(const MessageBoxRecord& record)
{
    // No Qt parent: an owner disabled by a modal dialog would disable the box too.
    QMessageBox box;
    box.setWindowTitle(ToQString(record.caption));
    box.setTextFormat(Qt::PlainText);
    box.setText(ToQString(record.text));
    box.setIcon(iconFor(record.type));
    box.setStandardButtons(QMessageBox::Ok);
    box.setWindowFlags(CloseOnlyDialogFlags());
    box.setWindowModality(Qt::ApplicationModal);
    // A message box sizes itself to its text, which may be shorter than its caption;
    // a spacer across the bottom of its grid keeps the caption whole.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(CaptionWidth(box.windowTitle()), 0, QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, grid->columnCount());
    ApplyDialogColors(&box);
    ApplyThreeDLook(&box);
    CWnd* owner = CWnd::FromHandle(record.owner);
    QWidget* ownerWindow = owner && owner->GetWidget() ? owner->GetWidget()->window() : nullptr;
    if (ownerWindow && ownerWindow->windowHandle()) {
        box.winId();
        box.windowHandle()->setTransientParent(ownerWindow->windowHandle());
    }
    RunModal(box);
    return IDOK;
}

} // namespace

void InstallQtMessageBoxPresenter() { SetMessageBoxPresenter(present); }
