#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <optional>

// XML property lists to and from QVariant. Values map as: dict <-> QVariantMap, array <->
// QVariantList, string <-> QString, integer <-> qint64 (any integral QVariant on write), real <->
// double (float on write too), true/false <-> bool, date <-> QDateTime (UTC), data <-> QByteArray.
// Integer and real stay apart on a round trip. Other registered containers (QStringList,
// QVariantHash, QList<QVariantMap>, ...) are written as arrays and dicts. Dates keep whole seconds. An
// integer above the qint64 range reads back as quint64. Stateless; callable from any thread.
class PropertyList
{
public:
    // The document in the usual layout: XML declaration, DOCTYPE, <plist version="1.0">, tabs.
    // Empty on a value that has no property-list form (the reason in errorText).
    static QByteArray toXml(const QVariant &root, QString *errorText = nullptr);
    // nullopt on anything that is not a well-formed XML property list; never expands entities.
    static std::optional<QVariant> fromXml(const QByteArray &xml, QString *errorText = nullptr);

    // Atomic write (QSaveFile): on failure the old file is left as it was.
    static bool writeFile(const QString &path, const QVariant &root, QString *errorText = nullptr);
    static std::optional<QVariant> readFile(const QString &path, QString *errorText = nullptr);
    // readFile, then a check that the root is a dictionary.
    static std::optional<QVariantMap> readDictionary(const QString &path, QString *errorText = nullptr);

    // Seconds since 2001-01-01 00:00:00 UTC, the reference date of stored times.
    static double secondsSinceReferenceDate(const QDateTime &date);
    static QDateTime dateFromSecondsSinceReferenceDate(double seconds);
    static double nowSinceReferenceDate();
};
