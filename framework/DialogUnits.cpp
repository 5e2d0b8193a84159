#include "framework/DialogUnits.h"

#include "framework/Latin1.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>

namespace {

// Rounds value * numerator / denominator to the nearest integer.
int mulDiv(int value, int numerator, int denominator)
{
    const long long product = static_cast<long long>(value) * numerator;
    const long long half = denominator / 2;
    return static_cast<int>(product >= 0 ? (product + half) / denominator : (product - half) / denominator);
}

} // namespace

DialogUnits DialogUnits::ForFont(const QFont& font)
{
    // The templates share one font: measuring its letters takes their first shaping,
    // which every later dialog would repeat for the same answer.
    static QString measuredKey;
    static DialogUnits measured;
    if (!measuredKey.isEmpty() && font.key() == measuredKey)
        return measured;
    const QFontMetrics metrics(font);
    const int letters = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    DialogUnits units;
    units.baseX = std::max(1, (letters + 26) / 52);
    units.baseY = std::max(1, metrics.height());
    measuredKey = font.key();
    measured = units;
    return units;
}

QFont DialogUnits::TemplateFont(const std::string& family, int pointSize)
{
    QFont font = QApplication::font();
    const QString name = ToQString(family);
    // Only a family that the font database lists: asking fontconfig for an alias of
    // one it does not list (QFontDatabase::hasFamily) costs milliseconds of the
    // start-up, and a stand-in for an old Windows font is no closer to the template
    // than the desktop's own font.
    if (!name.isEmpty() && QFontDatabase::families().contains(name, Qt::CaseInsensitive))
        font.setFamily(name);
    if (pointSize > 0)
        font.setPointSize(pointSize);
    return font;
}

int DialogUnits::ToPixelsX(int units) const { return mulDiv(units, baseX, 4); }
int DialogUnits::ToPixelsY(int units) const { return mulDiv(units, baseY, 8); }

QRect DialogUnits::ToPixels(int x, int y, int cx, int cy) const
{
    return QRect(ToPixelsX(x), ToPixelsY(y), ToPixelsX(cx), ToPixelsY(cy));
}
