#include "framework/DialogColors.h"

#include "platform/Ctl3d.h"

#include <QColor>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

namespace {

bool g_set = false;
COLORREF g_background = 0;
COLORREF g_text = 0;

const QColor kGrayText(128, 128, 128);

QColor toColor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

} // namespace

void SetDialogColors(COLORREF background, COLORREF text)
{
    g_set = true;
    g_background = background;
    g_text = text;
}

bool DialogColorsSet() { return g_set; }

void ApplyDialogColors(QWidget* widget)
{
    if (!g_set || !widget)
        return;
    // The window roles only: edit fields and lists keep their own base colour, as
    // the dialog background never reached them on the original platform either.
    QPalette palette = widget->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Window, toColor(g_background));
        palette.setColor(group, QPalette::WindowText, toColor(g_text));
    }
    palette.setColor(QPalette::Disabled, QPalette::Window, toColor(g_background));
    // The style's grey text all but vanishes on a grey background; this is the
    // original platform's grey text, which stays readable there.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, kGrayText);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

void ApplyThreeDLook(QWidget* widget)
{
    if (!widget || !Ctl3dDialogsSubclassed())
        return;
    // One style object for every dialog; widgets do not own a style they are given.
    static QStyle* const look = QStyleFactory::create("Fusion");
    if (!look)
        return;
    // A style set on a widget does not reach its children: give it to each.
    widget->setStyle(look);
    for (QWidget* child : widget->findChildren<QWidget*>())
        child->setStyle(look);
}
