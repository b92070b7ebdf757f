#pragma once
#include "PropertyList.h"

#include <QString>
#include <QVariant>

#include <optional>

// The messages and value rules every property-list reader shares (ours, and the token reader the
// tests and the fuzzer judge it by), so that they agree on every document. Pure; any thread.
namespace PropertyListRules {

QString tooManyValues(const PropertyListLimits &limits);
QString tooLongString(const PropertyListLimits &limits);
QString tooLarge(qint64 bytes, const PropertyListLimits &limits);
QString notAnInteger(const QString &text);
QString notAReal(const QString &text);
QString notADate(const QString &text);
QString nonAsciiTarget();

// The trimmed text of a <date>, an <integer>, a <real>; nullopt when it is none.
std::optional<QVariant> dateFromText(const QString &text);
std::optional<QVariant> integerFromQString(const QString &text);
std::optional<double> realFromQString(const QString &text);
// The text of a <data>: base64 with any white space; nullopt when it is not.
std::optional<QVariant> dataFromText(const QString &text);

} // namespace PropertyListRules
