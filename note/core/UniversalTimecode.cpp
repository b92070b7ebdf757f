/*
 * Converts a position record to and from its property-list dictionary while remembering which keys
 * were there. Each setter stores a value and raises its bit in fields; reading goes through the
 * setters, while writing and comparing consult the bits. A value assigned to a member whose bit is
 * off is therefore neither stored nor compared.
 */
#include "UniversalTimecode.h"

#include "NoteLog.h"
#include "PropertyListNumber.h"

namespace {
const QString kUrlIndex = QStringLiteral("urlIndex");
const QString kTimecode = QStringLiteral("timecode");
const QString kAudiotimecode = QStringLiteral("audiotimecode");
const QString kEmbeddedVideoTimecode = QStringLiteral("embeddedVideoTimecode");
} // namespace

// The bit is raised for -1 too: a record that carries -1 differs from one without the key.
void UniversalTimecode::setUrlIndex(qint32 v)
{
    urlIndex = v;
    fields |= HasUrlIndex;
}

void UniversalTimecode::setTimecode(double v)
{
    timecode = v;
    fields |= HasTimecode;
}

void UniversalTimecode::setAudiotimecode(double v)
{
    audiotimecode = v;
    fields |= HasAudiotimecode;
}

void UniversalTimecode::setEmbeddedVideoTimecode(double v)
{
    embeddedVideoTimecode = v;
    fields |= HasEmbeddedVideoTimecode;
}

bool UniversalTimecode::initWithRepresentation(const QVariantMap &map)
{
    // Filled aside and moved in at the end, so a bad value halfway cannot leave a mix of old and
    // new fields.
    UniversalTimecode r;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        const QString &key = it.key();
        const bool known =
            key == kUrlIndex || key == kTimecode || key == kAudiotimecode || key == kEmbeddedVideoTimecode;
        if (!known) {
            r.otherKeys.insert(key, it.value());
            continue;
        }
        if (!PropertyListNumber::isNumber(it.value())) {
            qCWarning(lcNote) << "universal time code has a non-number" << key << it.value();
            *this = UniversalTimecode();
            return false;
        }
        if (key == kUrlIndex) {
            const qint64 v = it.value().toLongLong();
            // An index outside 32 bits, such as 3000000000, becomes -1 instead of wrapping, and
            // the key still counts as present.
            r.setUrlIndex(v < INT32_MIN || v > INT32_MAX ? -1 : qint32(v));
        } else if (key == kTimecode) {
            r.setTimecode(it.value().toDouble());
        } else if (key == kAudiotimecode) {
            r.setAudiotimecode(it.value().toDouble());
        } else {
            r.setEmbeddedVideoTimecode(it.value().toDouble());
        }
    }
    *this = std::move(r);
    return true;
}

QVariantMap UniversalTimecode::representation() const
{
    // Reading puts no known key into otherKeys, so for a record that was read the inserts below
    // replace nothing.
    QVariantMap map = otherKeys;
    if (has(HasUrlIndex))
        map.insert(kUrlIndex, qint64(urlIndex));
    if (has(HasTimecode))
        map.insert(kTimecode, timecode);
    if (has(HasAudiotimecode))
        map.insert(kAudiotimecode, audiotimecode);
    if (has(HasEmbeddedVideoTimecode))
        map.insert(kEmbeddedVideoTimecode, embeddedVideoTimecode);
    return map;
}

bool UniversalTimecode::operator==(const UniversalTimecode &o) const
{
    // Equal bits are required first, so testing this record's bits is enough for both sides.
    // Values behind a cleared bit are ignored.
    return fields == o.fields && (!has(HasUrlIndex) || urlIndex == o.urlIndex) &&
           (!has(HasTimecode) || timecode == o.timecode) &&
           (!has(HasAudiotimecode) || audiotimecode == o.audiotimecode) &&
           (!has(HasEmbeddedVideoTimecode) || embeddedVideoTimecode == o.embeddedVideoTimecode) &&
           otherKeys == o.otherKeys;
}

UniversalTimecode MakeEmptyUniversalTimecode()
{
    // The embedded video time stays unset, so this record stores three keys and is not equal to a
    // default-constructed one, which stores none.
    UniversalTimecode r;
    r.setAudiotimecode(-1.0);
    r.setTimecode(-1.0);
    r.setUrlIndex(-1);
    return r;
}
