#include "SubjectIcons.h"

#include <QFile>
#include <QPainter>
#include <QPainterPath>

namespace {

QColor colourForName(const QString &name)
{
    struct Entry
    {
        const char *prefix;
        QColor colour;
    };
    static const Entry entries[] = {
        {"Orange", QColor(0xf0, 0x8c, 0x28)},   {"Blue", QColor(0x3c, 0x78, 0xd8)},
        {"Brown", QColor(0x8c, 0x5a, 0x32)},    {"Green", QColor(0x3c, 0xa0, 0x50)},
        {"Gray", QColor(0x88, 0x88, 0x88)},     {"Red", QColor(0xd0, 0x3c, 0x3c)},
        {"Yellow", QColor(0xe8, 0xc8, 0x30)},   {"classarchive", QColor(0xa0, 0xa0, 0xa0)},
    };
    for (const Entry &e : entries)
        if (name.startsWith(QLatin1String(e.prefix)))
            return e.colour;
    return QColor(0x70, 0x70, 0x90);
}

} // namespace

QStringList SubjectIcons::subjectIconNames()
{
    return {QStringLiteral("Class.png"),      QStringLiteral("OrangeClass.png"),
            QStringLiteral("BlueClass.png"),  QStringLiteral("BrownClass.png"),
            QStringLiteral("GreenClass.png"), QStringLiteral("GrayClass.png"),
            QStringLiteral("RedClass.png"),   QStringLiteral("YellowClass.png")};
}

QImage SubjectIcons::imageNamed(const QString &name)
{
    const QString resource = QStringLiteral(":/organizer/") + name;
    if (QFile::exists(resource)) {
        QImage image(resource);
        if (!image.isNull())
            return image;
    }
    // A rounded book-like tile in the icon's colour.
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath tile;
    tile.addRoundedRect(QRectF(6, 4, 52, 56), 8, 8);
    painter.fillPath(tile, colourForName(name));
    painter.fillRect(QRectF(14, 4, 4, 56), colourForName(name).darker(130));
    painter.setPen(QPen(QColor(255, 255, 255, 200), 3));
    painter.drawLine(QPointF(24, 20), QPointF(48, 20));
    painter.drawLine(QPointF(24, 30), QPointF(48, 30));
    if (name.contains(QLatin1String("icloud"))) {
        painter.setBrush(Qt::white);
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QRectF(34, 40, 24, 16));
    }
    return image;
}
