#pragma once

// Dialog units: a quarter of the font's average character width across, an eighth
// of its height down, so that templates scale with their font.
#include <QFont>
#include <QRect>

struct DialogUnits {
    int baseX = 0;  // average width of "A".."Z" "a".."z", in pixels
    int baseY = 0;  // font height, in pixels

    static DialogUnits ForFont(const QFont& font);
    // The font a template of this family and size is shown in: the named family if
    // it is installed, else the application font, at `pointSize`.
    static QFont TemplateFont(const std::string& family, int pointSize);

    int ToPixelsX(int units) const;
    int ToPixelsY(int units) const;
    QRect ToPixels(int x, int y, int cx, int cy) const;
};
