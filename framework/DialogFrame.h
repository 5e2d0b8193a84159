#pragma once

// The frame that the window manager gives a dialog or a message box: a title bar
// with a close button only, and room for the whole caption.
#include <QString>

class QFont;
class QWidget;

// Asks the window manager to offer neither minimise nor maximise on `window`, a
// top-level window not yet shown.
void OfferCloseOnly(QWidget* window);

// The least width of a window whose title bar must show `caption` whole, with the
// window's own `font`. Window managers draw titles bold, often larger, beside their
// buttons, and shorten what does not fit.
int CaptionWidth(const QString& caption, const QFont& font);
