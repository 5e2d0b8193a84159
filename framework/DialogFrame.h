#pragma once

// How a dialog or a message box stands on the desktop: a window of the dialog type
// with a title bar and a close button, transient for its owner and modal, run until
// it is done, and room for its whole caption.
#include <Qt>
#include <QString>

class QDialog;
class QFont;

// The window flags of a dialog with a title bar: caption, system menu and close,
// neither minimise nor maximise. The window manager draws the frame and offers the
// move, as for any dialog.
Qt::WindowFlags CloseOnlyDialogFlags();

// Shows `dialog` modally and runs a loop until it is done or hidden; its result.
// On Wayland a dialog that the decoration minimised is mapped again at once: no
// compositor gives it back by itself, and its owner would stay blocked.
int RunModal(QDialog& dialog);

// The least width of a window whose title bar must show `caption` whole. Title bars
// write in the desktop's title font, bold as a rule, beside an icon and buttons,
// and shorten what does not fit.
int CaptionWidth(const QString& caption);
