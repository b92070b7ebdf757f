/*
 * Turns plain times into UniversalTimecode records and builds the dictionaries that describe a
 * browser pane. recordsFor walks a column of times and gets each record from recordFor, or keeps
 * an earlier record where a web time has no position. The two pane builders give the same seven
 * keys, so a reader finds each one with its container type even when there was nothing to put in
 * it. The functions work on their arguments alone and share no changing state.
 */
#include "UniversalCopyRecords.h"

#include <cmath>
#include <limits>

namespace {

// The integer part of a time, when it fits an index.
bool wholePart(double c, qint32 *index)
{
    const double whole = std::trunc(c);
    // The range is tested while the value is still a double, because converting an out-of-range
    // double to an integer is undefined. Both limits are exact as doubles: 2147483647.5 truncates
    // to a value that passes, 2147483648.0 does not. NaN and infinities fail the first test, and
    // *index is then left as it was.
    if (!std::isfinite(whole) || whole < double(std::numeric_limits<qint32>::min()) ||
        whole > double(std::numeric_limits<qint32>::max()))
        return false;
    *index = qint32(whole);
    return true;
}

// The type must match exactly. toList() alone would also convert a QStringList; here anything but
// a QVariantList gives an empty list.
QVariantList listOf(const QVariant &value)
{
    return value.typeId() == QMetaType::QVariantList ? value.toList() : QVariantList();
}

QVariantMap mapOf(const QVariant &value)
{
    return value.typeId() == QMetaType::QVariantMap ? value.toMap() : QVariantMap();
}

} // namespace

UniversalTimecode UniversalCopyRecords::recordFor(Source source, double c)
{
    UniversalTimecode r;
    switch (source) {
    case Source::Document:
        r.setUrlIndex(0);
        r.setTimecode(c);
        r.setAudiotimecode(-1.0);
        break;
    case Source::Web: {
        // A time that is no number or too large for an index is no position.
        qint32 index = -1;
        const bool fits = wholePart(c, &index);
        r.setUrlIndex(fits ? index : -1);
        // The whole part picks the source and the rest is the position in it: 3.25 gives urlIndex
        // 3 and timecode 0.25.
        r.setTimecode(fits ? c - double(index) : 0.0);
        r.setAudiotimecode(-1.0);
        break;
    }
    case Source::Recording:
        // No timecode is set, so its field bit stays off and the stored dictionary has no
        // "timecode" key.
        r.setUrlIndex(-1);
        r.setAudiotimecode(c);
        break;
    }
    return r;
}

StampColumn<UniversalTimecode>
UniversalCopyRecords::recordsFor(Source source, const StampColumn<double> &times,
                                 const StampColumn<UniversalTimecode> &existing)
{
    QList<UniversalTimecode> records;
    records.reserve(times.size());
    for (qsizetype i = 0; i < times.size(); ++i) {
        const double c = times.at(i);
        // Records and times correspond by index, but existing may be the shorter column, hence the
        // bound test before at(i). A record without a source (urlIndex -1) is not worth keeping
        // and is made anew.
        if (source == Source::Web && c < 0 && i < existing.size() && existing.at(i).urlIndex >= 0) {
            UniversalTimecode kept = existing.at(i);
            // Gives the kept record the same recording time recordFor sets for a web time; its
            // position, video time and uninterpreted keys survive.
            kept.setAudiotimecode(-1.0);
            records.append(kept);
            continue;
        }
        records.append(recordFor(source, c));
    }
    return StampColumn<UniversalTimecode>::compacted(records);
}

QString UniversalCopyRecords::localFileURL(const QString &fileName)
{
    return QStringLiteral("localfile://") + fileName;
}

// An empty url gives a pane with no tabs and empty lists, and the markups are then not stored.
QVariantMap UniversalCopyRecords::paneRecordForFile(const QString &url, const QString &title,
                                                    bool withMarkups, const QVariantList &highlights,
                                                    const QVariantList &drawings)
{
    QVariantList tabs;
    QVariantList list;
    if (!url.isEmpty()) {
        // A file tab has no web page: its back and forward list is the one empty item.
        QVariantMap tab{
            {QStringLiteral("backForwardsList"),
             QVariantList{QVariantMap{{QStringLiteral("url"), QString()},
                                      {QStringLiteral("title"), QString()},
                                      {QStringLiteral("lastVisit"), 0.0}}}},
            {QStringLiteral("listIndex"), qint64(0)},
            {QStringLiteral("packageFileURL"), url},
        };
        if (withMarkups) {
            tab.insert(QStringLiteral("BookHighlights"), highlights);
            tab.insert(QStringLiteral("BookDrawings"), drawings);
        }
        tabs.append(tab);
        // The same one-entry list serves as history and urlList, so the file sits at index 0, the
        // urlIndex recordFor gives to Document times.
        list.append(QVariantMap{{QStringLiteral("url"), url}, {QStringLiteral("title"), title}});
    }
    return QVariantMap{
        {QStringLiteral("tabs"), tabs},
        {QStringLiteral("currentTab"), qint64(0)},
        {QStringLiteral("history"), list},
        {QStringLiteral("urlList"), list},
        {QStringLiteral("bookmarks"), QVariantList()},
        {QStringLiteral("pdfMarkups"), QVariantMap()},
        {QStringLiteral("iconDictionary"), QVariantMap()},
    };
}

QVariantMap UniversalCopyRecords::paneRecordFromWeb(const QVariantMap &webView)
{
    bool isNumber = false;
    // A missing or unconvertible value clears isNumber, and the first tab is chosen. The number is
    // not compared with the count of tabs.
    const qint64 current = webView.value(QStringLiteral("currentTab")).toLongLong(&isNumber);
    return QVariantMap{
        {QStringLiteral("tabs"), listOf(webView.value(QStringLiteral("tabs")))},
        {QStringLiteral("currentTab"), isNumber ? current : qint64(0)},
        {QStringLiteral("history"), listOf(webView.value(QStringLiteral("history")))},
        {QStringLiteral("urlList"), listOf(webView.value(QStringLiteral("urlList")))},
        {QStringLiteral("bookmarks"), listOf(webView.value(QStringLiteral("bookmarks")))},
        {QStringLiteral("pdfMarkups"), QVariantMap()},
        {QStringLiteral("iconDictionary"), mapOf(webView.value(QStringLiteral("iconDictionary")))},
    };
}

const QStringList &UniversalCopyRecords::otherKindKeys()
{
    static const QStringList keys{
        QStringLiteral("videoFile"),         QStringLiteral("videoPlayList"),
        QStringLiteral("fixedVideoQuality"), QStringLiteral("videoRecordMode"),
        QStringLiteral("screenRecording"),   QStringLiteral("videoTakeInProgress"),
        QStringLiteral("PDFBookFile"),       QStringLiteral("BookHighlights"),
        QStringLiteral("BookDrawings"),      QStringLiteral("webView"),
        QStringLiteral("showPageCounter"),   QStringLiteral("offlineBookTitle"),
        QStringLiteral("textOnlyNote"),
    };
    return keys;
}
