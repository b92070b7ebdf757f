#include "ArrayHelpers.h"

#include <QUrl>

qint64 indexOfStringEqualTo(const QVariantList &array, const QString &string)
{
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QVariant &element = array.at(i);
        if (element.typeId() == QMetaType::QUrl) {
            if (element.toUrl().path() == string)
                return i;
        } else if (element.typeId() == QMetaType::QString && element.toString() == string) {
            return i;
        }
    }
    return NSNotFound;
}

qint64 indexOfStringEqualTo(const QStringList &array, const QString &string)
{
    const qsizetype index = array.indexOf(string);
    return index < 0 ? NSNotFound : index;
}

bool removeStringEqualTo(QVariantList &array, const QString &string)
{
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QVariant &element = array.at(i);
        if (element.typeId() == QMetaType::QString && element.toString() == string) {
            array.removeAt(i);
            return true;
        }
    }
    return false;
}

bool removeStringEqualTo(QStringList &array, const QString &string)
{
    const qsizetype index = array.indexOf(string);
    if (index < 0)
        return false;
    array.removeAt(index);
    return true;
}
