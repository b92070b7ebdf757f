/*
 * Stores typed preferences in an ini file through QSettings. Setters go through setObjectForKey,
 * which escapes the key, encodes the value and emits changed(); getters go through objectForKey,
 * which reverses the encoding and yields an invalid QVariant for a missing or damaged entry. The
 * typed getters then convert leniently and fall back to an empty, false or zero result when the
 * stored type does not fit.
 */
#include "UserDefaults.h"

#include "PlatformLog.h"
#include "PropertyListNumber.h"

#include <QDataStream>
#include <QIODevice>
#include <QSettings>

namespace {

// Values other than strings are kept as a serialised QVariant so that integers, doubles, bools,
// lists, maps and dates come back with their types (an ini file alone would return them all as
// strings). The stream version is fixed so that stored preferences stay readable.
constexpr QDataStream::Version kStreamVersion = QDataStream::Qt_6_4;
// Marks the byte arrays written by encodeValue. With another prefix, values already stored would
// read as not set.
const QByteArray kTypedMagic = QByteArrayLiteral("TQV1");

// QSettings treats "/" and "\" as group separators. "%" is escaped first so that the encoding
// can be undone; keys are otherwise kept exactly as given.
QString storageKey(const QString &key)
{
    QString stored = key;
    // "a/b" is stored as "a%2Fb", while a key that is literally "a%2Fb" becomes "a%252Fb", so the
    // two do not collide. Escaping "%" last would also alter the escapes just made.
    stored.replace(QLatin1Char('%'), QLatin1String("%25"));
    stored.replace(QLatin1Char('/'), QLatin1String("%2F"));
    stored.replace(QLatin1Char('\\'), QLatin1String("%5C"));
    return stored;
}

QVariant encodeValue(const QVariant &value)
{
    // Strings stay plain, so they are readable in the file. A QByteArray is serialised like the
    // other types, so its content cannot be mistaken for the prefix.
    if (value.typeId() == QMetaType::QString)
        return value;
    QByteArray bytes = kTypedMagic;
    // Append starts the stream after the prefix instead of at offset 0, over it.
    QDataStream stream(&bytes, QIODevice::WriteOnly | QIODevice::Append);
    stream.setVersion(kStreamVersion);
    stream << value;
    return bytes;
}

QVariant decodeValue(const QVariant &stored, const QString &key)
{
    // Plain strings pass through here, and so does the invalid QVariant of a missing key.
    if (stored.typeId() != QMetaType::QByteArray)
        return stored;
    const QByteArray bytes = stored.toByteArray();
    if (!bytes.startsWith(kTypedMagic)) {
        qCWarning(lcPlatform) << "user default has an unknown form, read as not set:" << key;
        return {};
    }
    QDataStream stream(bytes.mid(kTypedMagic.size()));
    stream.setVersion(kStreamVersion);
    QVariant value;
    stream >> value;
    if (stream.status() != QDataStream::Ok || !value.isValid()) {
        qCWarning(lcPlatform) << "user default is damaged, read as not set:" << key;
        return {};
    }
    return value;
}

} // namespace

UserDefaults &UserDefaults::standard()
{
    static UserDefaults defaults;
    return defaults;
}

UserDefaults::UserDefaults()
    : m_settings(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                             QStringLiteral("Quorvane"), QStringLiteral("Tonequill")))
{
}

UserDefaults::UserDefaults(const QString &iniPath, QObject *parent)
    : QObject(parent), m_settings(std::make_unique<QSettings>(iniPath, QSettings::IniFormat))
{
}

// Defined here because the header only declares QSettings, and unique_ptr needs the complete type
// to delete it.
UserDefaults::~UserDefaults() = default;

QString UserDefaults::fileName() const
{
    return m_settings->fileName();
}

bool UserDefaults::contains(const QString &key) const
{
    // A damaged entry reads as not set, here as in every getter.
    return objectForKey(key).isValid();
}

QVariant UserDefaults::objectForKey(const QString &key) const
{
    if (key.isEmpty())
        return {};
    return decodeValue(m_settings->value(storageKey(key)), key);
}

QString UserDefaults::stringForKey(const QString &key) const
{
    const QVariant value = objectForKey(key);
    if (value.typeId() == QMetaType::QString || PropertyListNumber::isNumber(value))
        return value.toString();
    return {};
}

bool UserDefaults::boolForKey(const QString &key) const
{
    const QVariant value = objectForKey(key);
    if (value.typeId() == QMetaType::QString) {
        // " Yes " and "2" are true; "no", "on" and empty text are false, as text that is not a
        // number converts to 0.
        const QString text = value.toString().trimmed().toLower();
        return text == QLatin1String("yes") || text == QLatin1String("true") || text.toLongLong() != 0;
    }
    return PropertyListNumber::isNumber(value) && value.toBool();
}

qint64 UserDefaults::integerForKey(const QString &key) const
{
    const QVariant value = objectForKey(key);
    // The cast cuts toward zero, so 2.7 gives 2, where QVariant's own toLongLong would round to 3.
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
        return qint64(value.toDouble());
    // Read as a double first so that "3.9" gives 3; toLongLong on the text would fail and give 0.
    // Text that is no number gives 0.
    if (value.typeId() == QMetaType::QString)
        return qint64(value.toString().trimmed().toDouble());
    return PropertyListNumber::isNumber(value) ? value.toLongLong() : 0;
}

double UserDefaults::doubleForKey(const QString &key) const
{
    const QVariant value = objectForKey(key);
    if (value.typeId() == QMetaType::QString)
        return value.toString().trimmed().toDouble();
    return PropertyListNumber::isNumber(value) ? value.toDouble() : 0.0;
}

QVariantList UserDefaults::arrayForKey(const QString &key) const
{
    const QVariant value = objectForKey(key);
    // QSettings returns an unquoted comma-separated ini entry as a QStringList, so both list types
    // are accepted.
    if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList)
        return value.toList();
    return {};
}

QVariantMap UserDefaults::dictionaryForKey(const QString &key) const
{
    const QVariant value = objectForKey(key);
    if (value.typeId() == QMetaType::QVariantMap || value.typeId() == QMetaType::QVariantHash)
        return value.toMap();
    return {};
}

void UserDefaults::setObjectForKey(const QVariant &value, const QString &key)
{
    if (key.isEmpty()) {
        qCWarning(lcPlatform) << "user default with an empty key not stored";
        return;
    }
    // Setting nothing removes the key, so that "not set" stays distinguishable from any value.
    if (!value.isValid()) {
        removeObjectForKey(key);
        return;
    }
    // Stored before the signal, so a slot that reads the key sees the new value. The signal comes
    // even if the value equals the old one.
    m_settings->setValue(storageKey(key), encodeValue(value));
    emit changed(key);
}

void UserDefaults::removeObjectForKey(const QString &key)
{
    // Removing a key that is not stored stays silent, so listeners are not told of a change that
    // did not happen.
    if (key.isEmpty() || !m_settings->contains(storageKey(key)))
        return;
    m_settings->remove(storageKey(key));
    emit changed(key);
}

void UserDefaults::synchronize()
{
    // Writes out unsaved changes and also takes in those other processes made to the file;
    // changed() is not emitted for the latter. A failure is only logged, so the caller does not
    // learn of it.
    m_settings->sync();
    if (m_settings->status() != QSettings::NoError)
        qCWarning(lcPlatform) << "user defaults not synchronised:" << m_settings->fileName()
                              << m_settings->status();
}
