#include "ItemIcons.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QPainterPath>

namespace {

struct Look
{
    QColor colour;
    const char *letter;
};

QImage drawn(const QString &name)
{
    static const QHash<QString, Look> looks = {
        {"memo", {QColor(0xe8, 0xc3, 0x3c), "M"}},
        {"assignment", {QColor(0xd0, 0x55, 0x45), "A"}},
        {"assignment_complete", {QColor(0x4c, 0xa0, 0x50), "\u2713"}},
        {"link", {QColor(0x40, 0x70, 0xb0), "@"}},
        {"file", {QColor(0x80, 0x80, 0x88), "F"}},
        {"tonequill", {QColor(0x70, 0x50, 0xa0), "T"}},
        {"scrivlet", {QColor(0x60, 0x90, 0xc0), "S"}},
        {"reelquist", {QColor(0x50, 0x50, 0x60), "R"}},
        {"folianne", {QColor(0x50, 0x90, 0x60), "B"}},
        {"linkery", {QColor(0x40, 0x70, 0xb0), "W"}},
        {"omnifold", {QColor(0xa0, 0x60, 0x40), "U"}},
        {"info", {QColor(0x70, 0x70, 0x70), "i"}},
    };
    const Look look = looks.value(name, {QColor(0x90, 0x90, 0x90), "?"});
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    if (name == QLatin1String("info"))
        shape.addEllipse(QRectF(4, 4, 56, 56));
    else
        shape.addRoundedRect(QRectF(6, 4, 52, 56), 10, 10);
    p.fillPath(shape, look.colour);
    QFont font;
    font.setPixelSize(34);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(image.rect(), Qt::AlignCenter, QString::fromUtf8(look.letter));
    return image;
}

} // namespace

QImage ItemIcons::imageNamed(const QString &name)
{
    static QHash<QString, QImage> cache;
    auto it = cache.find(name);
    if (it != cache.end())
        return *it;
    const QString resource = QStringLiteral(":/organizer/items/%1.png").arg(name);
    QImage image = QFile::exists(resource) ? QImage(resource) : QImage();
    if (image.isNull())
        image = drawn(name);
    cache.insert(name, image);
    return image;
}
