#pragma once

// The colours of dialogs and message boxes (background and text), set once by the
// application and applied to every dialog, form view and message box created after.
#include "platform/Types.h"

class QWidget;

using COLORREF = DWORD;

constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b)
{
    return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}
constexpr BYTE GetRValue(COLORREF c) { return static_cast<BYTE>(c & 0xFF); }
constexpr BYTE GetGValue(COLORREF c) { return static_cast<BYTE>((c >> 8) & 0xFF); }
constexpr BYTE GetBValue(COLORREF c) { return static_cast<BYTE>((c >> 16) & 0xFF); }

void SetDialogColors(COLORREF background, COLORREF text);
// Until colours are set, widgets keep the style's own.
bool DialogColorsSet();
// Gives `widget` (a dialog, form or message box) the colours, if any were set.
void ApplyDialogColors(QWidget* widget);

// Once the three-dimensional look is switched on (platform/Ctl3d.h), gives a dialog
// or message box the one consistent style that stands for it; before, nothing.
void ApplyThreeDLook(QWidget* widget);
