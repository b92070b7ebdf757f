#include "ColorPanel.h"

#include <QPainter>
#include <QPixmap>
#include <QToolButton>

#include <algorithm>

namespace {

struct TableColor
{
    double red, green, blue;
};
// Indexes are stored in notes: never reorder.
constexpr TableColor kTable[ColorPanel::kColorCount] = {
    {1.0, 1.0, 0.0}, // yellow
    {1.0, 0.8, 0.4}, // orange
    {1.0, 0.0, 0.0}, // red
    {0.6, 0.8, 1.0}, // light blue
    {0.5, 1.0, 0.5}, // light green
    {1.0, 0.5, 1.0}, // purple
    {1.0, 0.8, 0.8}, // pink
    {1.0, 1.0, 1.0}, // white
    {0.0, 0.0, 0.0}, // black
};

// Table colours compare by their 8-bit components, as they come back from a stored record.
bool sameColor(const QColor &a, const QColor &b)
{
    return a.rgba() == b.rgba();
}

} // namespace

ColorPanel::ColorPanel(QWidget *parent) : QWidget(parent)
{
    resize(90, 90);
    for (int i = 0; i < kColorCount; ++i) {
        auto *b = new QToolButton(this);
        b->setAutoRaise(true);
        b->setIcon(imageForIndex(i));
        b->setIconSize(QSize(22, 22));
        // Columns of three from the bottom up: 0-2 left, 3-5 middle, 6-8 right.
        b->setGeometry(30 * (i / 3), 60 - 30 * (i % 3), 30, 30);
        connect(b, &QToolButton::clicked, this, [this, b] { changeColor(b); });
        m_buttons[size_t(i)] = b;
    }
}

int ColorPanel::colorIndex(const QColor &color)
{
    for (int i = 0; i < kColorCount; ++i)
        if (sameColor(colorForIndex(i), color))
            return i;
    return 0;
}

QColor ColorPanel::colorForIndex(int index)
{
    const TableColor &c = kTable[std::clamp(index, 0, kColorCount - 1)];
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), 0.5f);
}

QIcon ColorPanel::imageForIndex(int index)
{
    QPixmap swatch(44, 40);
    swatch.fill(Qt::transparent);
    QPainter p(&swatch);
    p.setRenderHint(QPainter::Antialiasing);
    QColor opaque = colorForIndex(index);
    opaque.setAlphaF(1.0f);
    p.setBrush(opaque);
    p.setPen(QPen(Qt::darkGray, 2));
    p.drawRoundedRect(QRectF(3, 3, 38, 34), 6, 6);
    return QIcon(swatch);
}

void ColorPanel::changeColor(QToolButton *sender)
{
    for (int i = 0; i < kColorCount; ++i) {
        if (m_buttons[size_t(i)] == sender && m_owner)
            m_owner->setColorImage(colorForIndex(i), sender->icon());
    }
}
