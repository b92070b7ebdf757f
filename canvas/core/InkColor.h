#pragma once
#include <QColor>

// A stored ink or text colour: four float components kept exactly as read, so that a note's
// numbers survive a load and save unchanged (QColor keeps only 16 bits a channel). Plain value.
struct InkColor
{
    float red = 0;
    float green = 0;
    float blue = 0;
    float alpha = 1;

    QColor toQColor() const
    {
        auto clamp = [](float v) { return v < 0 ? 0.0f : (v > 1 ? 1.0f : v); };
        return QColor::fromRgbF(clamp(red), clamp(green), clamp(blue), clamp(alpha));
    }
    static InkColor fromQColor(const QColor &color)
    {
        const QColor rgb = color.toRgb();
        return InkColor{rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF()};
    }
    bool operator==(const InkColor &o) const
    {
        return red == o.red && green == o.green && blue == o.blue && alpha == o.alpha;
    }
};
