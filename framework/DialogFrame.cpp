#include "framework/DialogFrame.h"

#include <QFont>
#include <QFontMetrics>

int CaptionWidth(const QString& caption, const QFont& font)
{
    QFont title(font);
    title.setBold(true);
    title.setPointSizeF(title.pointSizeF() * 1.25);
    const QFontMetrics metrics(title);
    // The icon, up to three buttons and the margins between them take about as much
    // as six lines of the title's height.
    return metrics.horizontalAdvance(caption) + 6 * metrics.height();
}
