#pragma once

// The frame that the window manager gives a message box: room for the whole caption.
#include <QString>

class QFont;

// The least width of a window whose title bar must show `caption` whole, with the
// window's own `font`. Window managers draw titles bold, often larger, beside their
// buttons, and shorten what does not fit.
int CaptionWidth(const QString& caption, const QFont& font);
