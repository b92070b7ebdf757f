#include "RectText.h"

#include <QStringList>
#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace {

// strtod in the C locale, whatever the process locale: the text is a file format.
double leadingNumber(const QString &part)
{
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    const QByteArray bytes = part.toLatin1();
    const double value = strtod_l(bytes.constData(), nullptr, cLocale);
    return std::isfinite(value) ? value : 0.0;
}

} // namespace

QString TextFromRect(const QRectF &rect)
{
    const auto number = [](qreal value) { return QString::number(value, 'f', 6); };
    return number(rect.x()) + u',' + number(rect.y()) + u',' + number(rect.width()) + u',' +
           number(rect.height());
}

QRectF RectFromText(const QString &text)
{
    // At most four parts: everything after the third comma belongs to the height.
    const QStringList parts = text.split(u',');
    double values[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4 && i < parts.size(); ++i) {
        const QString part = i < 3 ? parts.at(i) : parts.mid(3).join(u',');
        values[i] = leadingNumber(part);
    }
    return QRectF(values[0], values[1], values[2], values[3]);
}

QRectF PhotoRectFromText(const QString &text)
{
    QRectF rect = RectFromText(text);
    rect.setWidth(std::max<qreal>(rect.width(), 10));
    rect.setHeight(std::max<qreal>(rect.height(), 10));
    return rect;
}
