#include "ItemMetadata.h"

#include "OrganizerLog.h"
#include "PropertyList.h"
#include "iCloudManager.h"

std::optional<QVariantMap> ItemMetadata::read(const QString &path, QString *errorText)
{
    std::optional<QVariantMap> dict;
    QString why;
    const bool ran = iCloudManager::theManager().coordinateReadBlockOfURL(
        [&](const QString &p) {
            dict = PropertyList::readDictionary(p, &why);
            return dict.has_value();
        },
        path);
    if (!ran || !dict) {
        if (why.isEmpty())
            why = QObject::tr("%1 is not available yet.").arg(path);
        qCWarning(lcOrganizer) << "item metadata unreadable" << path << why;
        if (errorText)
            *errorText = why;
        return std::nullopt;
    }
    return dict;
}

bool ItemMetadata::write(const QString &path, const QVariantMap &dict, QString *errorText)
{
    QString why;
    const bool written = iCloudManager::theManager().coordinateWriteBlockOfURL(
        [&](const QString &p) { return PropertyList::writeFile(p, dict, &why); }, path);
    if (!written) {
        qCWarning(lcOrganizer) << "item metadata not written" << path << why;
        if (errorText)
            *errorText = why.isEmpty() ? QObject::tr("%1 could not be written.").arg(path) : why;
    }
    return written;
}

double ItemMetadata::creationDate(const QVariantMap &dict)
{
    const QVariant value = dict.value(QStringLiteral("myCreationDate"));
    bool ok = false;
    const double date = value.toDouble(&ok);
    return ok ? date : 0;
}

qint64 ItemMetadata::integer(const QVariantMap &dict, const char *key)
{
    return dict.value(QLatin1String(key)).toLongLong();
}

QColor ItemMetadata::colour(const QVariantMap &dict, const QColor &fallback)
{
    static const char *const keys[] = {"red", "green", "blue", "alpha"};
    bool any = false;
    double c[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        const QVariant v = dict.value(QLatin1String(keys[i]));
        if (v.isValid()) {
            any = true;
            c[i] = std::clamp(v.toDouble(), 0.0, 1.0);
        }
    }
    return any ? QColor::fromRgbF(float(c[0]), float(c[1]), float(c[2]), float(c[3])) : fallback;
}

void ItemMetadata::setColour(QVariantMap &dict, const QColor &colour)
{
    dict.insert(QStringLiteral("red"), double(colour.redF()));
    dict.insert(QStringLiteral("green"), double(colour.greenF()));
    dict.insert(QStringLiteral("blue"), double(colour.blueF()));
    dict.insert(QStringLiteral("alpha"), double(colour.alphaF()));
}

QVariantMap ItemMetadata::memoDictionary(const QVariantMap &loaded, const QString &text, double date,
                                         int type)
{
    QVariantMap dict = loaded;
    dict.insert(QStringLiteral("fulltext"), text);
    dict.insert(QStringLiteral("myCreationDate"), date);
    dict.insert(QStringLiteral("isAssignment"), qint64(type));
    if (!dict.contains(QStringLiteral("red")))
        setColour(dict, Qt::black);
    return dict;
}

QVariantMap ItemMetadata::assignmentDictionary(const QVariantMap &loaded, const QString &title,
                                               const QString &text, double date, const QColor &colour,
                                               bool reminder, bool completed)
{
    QVariantMap dict = loaded;
    dict.insert(QStringLiteral("title"), title);
    dict.insert(QStringLiteral("fulltext"), text);
    dict.insert(QStringLiteral("myCreationDate"), date);
    setColour(dict, colour);
    dict.insert(QStringLiteral("isAssignment"), qint64(reminder ? 2 : 1));
    dict.insert(QStringLiteral("completed"), qint64(completed ? 1 : 0));
    return dict;
}

bool ItemMetadata::toggleCompleted(const QString &assignmentFolder, QString *errorText)
{
    const QString path = assignmentFolder + QStringLiteral("/metadata.xml");
    std::optional<QVariantMap> dict = read(path, errorText);
    if (!dict) {
        qCWarning(lcOrganizer).noquote() << QStringLiteral("Failed to read from |%1|").arg(path);
        return false;
    }
    dict->insert(QStringLiteral("completed"), qint64(integer(*dict, "completed") == 1 ? 0 : 1));
    return write(path, *dict, errorText);
}
