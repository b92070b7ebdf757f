#pragma once
#include "PropertyList.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <optional>
#include <string_view>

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

// XML 1.0's Char production: what a document may hold at all, escaped or not.
bool isXmlChar(char32_t c);

// Where a root dictionary is written with its small values first (PropertyList::KeyOrder), the
// comment between them and the rest names the keys still to come, each after one space:
// "<!-- keys below: charTimecodes fulltext -->". Only keys made of ASCII letters, digits, '_' and
// '.' can be named there.
inline constexpr std::string_view kKeysBelowComment = "<!-- keys below:";
bool nameableInComment(QStringView key);
bool nameableInComment(std::string_view key);

// The trimmed text of a <date>, an <integer>, a <real>; nullopt when it is none. An integer above
// the qint64 range is a quint64; a real is in decimal or exponent form with an optional sign, or
// nan, inf or infinity in any case.
std::optional<QVariant> dateFromText(const QString &text);
std::optional<QVariant> integerFromQString(const QString &text);
std::optional<double> realFromQString(const QString &text);
std::optional<double> realFromText(std::string_view text);
// The shortest text that reads back as the same double, whatever the C and Qt locales.
QByteArray realText(double value);
// The text of a <data>: base64 with any white space; nullopt when it is not.
std::optional<QVariant> dataFromText(const QString &text);

// How the byte reader splits a long run of plain entries of an array (a note's per-character
// arrays) among threads: `segmentBytes` of the document at a time, each cut into `chunks` pieces
// read side by side; runs shorter than `minimumBytes` are read on the calling thread alone, and so
// is everything when `chunks` is below 2. What is read is the same either way. Tests and the
// fuzzer make the pieces a few entries long; set it only while no reader runs.
struct Chunking
{
    qsizetype segmentBytes = 4 * 1024 * 1024;
    int chunks = 16;
    qsizetype minimumBytes = 1024 * 1024;
};
Chunking chunking();
void setChunking(const Chunking &chunking);

} // namespace PropertyListRules
