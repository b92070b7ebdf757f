#include "WebPositions.h"

#include <cmath>

#include "WebAddress.h"
#include "WebLog.h"

namespace {

const QString kUrl = QStringLiteral("url");
const QString kTitle = QStringLiteral("title");

QVariantList entriesOf(const QVariant &value, const char *key)
{
    QVariantList entries;
    if (!value.isValid())
        return entries;
    if (value.typeId() != QMetaType::QVariantList) {
        qCWarning(lcWeb) << "pane record:" << key << "is not a list";
        return entries;
    }
    for (const QVariant &v : value.toList()) {
        if (v.typeId() == QMetaType::QVariantMap && v.toMap().value(kUrl).typeId() == QMetaType::QString)
            entries << v;
        else
            qCWarning(lcWeb) << "pane record: an entry of" << key << "is not a bookmark; skipped";
    }
    return entries;
}

} // namespace

void WebPositions::replaceURLListEntry(int i, const QVariantMap &entry)
{
    if (i >= 0 && i < m_urlList.size())
        m_urlList[i] = entry;
}

WebPositions::Added WebPositions::addURLToListTitle(const QString &url, const QString &title,
                                                    const QVariantMap &extra)
{
    QVariantMap entry{{kUrl, url}, {kTitle, title}};
    entry.insert(extra);
    if (!m_urlList.isEmpty() && m_urlList.last().toMap().value(kUrl).toString() == url) {
        if (title == url || m_urlList.last().toMap().value(kTitle).toString() == title)
            return Added::Unchanged;
        QVariantMap last = m_urlList.last().toMap();
        last[kTitle] = title;
        last.insert(extra);
        m_urlList.last() = last;
        if (!m_historyList.isEmpty() && m_historyList.last().toMap().value(kUrl).toString() == url) {
            QVariantMap h = m_historyList.last().toMap();
            h[kTitle] = title;
            h.insert(extra);
            m_historyList.last() = h;
        }
        return Added::Retitled;
    }
    m_urlList << entry;
    m_historyList << entry;
    return Added::Appended;
}

int WebPositions::indexOfURL(const QString &url) const
{
    for (int i = int(m_urlList.size()) - 1; i >= 0; --i)
        if (m_urlList.at(i).toMap().value(kUrl).toString() == url)
            return i;
    return -1;
}

double WebPositions::timeFor(const QString &url, double fraction) const
{
    if (url.isEmpty())
        return -1.0;
    const int i = indexOfURL(url);
    if (i < 0) {
        qCDebug(lcWeb) << "Couldn't find" << url << "in the urlList";
        return -1.0;
    }
    return i + clampedFraction(fraction);
}

double WebPositions::fractionOf(double top, double documentHeight)
{
    if (!(documentHeight > 0.0) || !std::isfinite(top))
        return 0.0;
    return clampedFraction(top / documentHeight);
}

double WebPositions::clampedFraction(double fraction)
{
    if (!std::isfinite(fraction) || fraction == -1.0)
        return 0.0;
    if (fraction >= 1.0)
        return 0.999;
    return fraction;
}

QString WebPositions::urlAt(int index) const
{
    if (index < 0 || index >= m_urlList.size())
        return {};
    return m_urlList.at(index).toMap().value(kUrl).toString();
}

QString WebPositions::toolTipForPage(int index) const
{
    if (index < 0 || index >= m_urlList.size())
        return {};
    const QVariantMap e = m_urlList.at(index).toMap();
    return e.value(kTitle).toString() + QLatin1Char('\n') + e.value(kUrl).toString();
}

bool WebPositions::setIconDataForURL(const QByteArray &data, const QString &url)
{
    const QString host = WebAddress::hostOf(url);
    if (host.isEmpty() || data.isEmpty() || m_iconDictionary.contains(host))
        return false;
    m_iconDictionary.insert(host, data);
    qCDebug(lcWeb) << "icon data =" << data.size() << "bytes saving as" << host;
    return true;
}

QByteArray WebPositions::iconDataForURL(const QString &url) const
{
    return m_iconDictionary.value(WebAddress::hostOf(url)).toByteArray();
}

void WebPositions::writeTo(QVariantMap &record) const
{
    record.insert(QStringLiteral("history"), m_historyList);
    record.insert(QStringLiteral("urlList"), m_urlList);
    record.insert(QStringLiteral("bookmarks"), m_bookmarks);
    record.insert(QStringLiteral("iconDictionary"), m_iconDictionary);
}

void WebPositions::readFrom(const QVariantMap &record)
{
    m_historyList = entriesOf(record.value(QStringLiteral("history")), "history");
    m_urlList = entriesOf(record.value(QStringLiteral("urlList")), "urlList");
    m_bookmarks = entriesOf(record.value(QStringLiteral("bookmarks")), "bookmarks");
    m_iconDictionary.clear(); // a record read again (another working folder) replaces them all
    qCDebug(lcWeb) << "Found URLList of" << m_urlList.size();
    const QVariant icons = record.value(QStringLiteral("iconDictionary"));
    if (icons.typeId() == QMetaType::QVariantMap) {
        const QVariantMap m = icons.toMap();
        for (auto it = m.begin(); it != m.end(); ++it)
            if (it.value().typeId() == QMetaType::QByteArray)
                m_iconDictionary.insert(it.key(), it.value());
        return;
    }
    // Older notes kept each page's icon in its entry.
    for (QVariant &v : m_urlList) {
        QVariantMap e = v.toMap();
        if (!e.contains(QStringLiteral("icon")))
            continue;
        setIconDataForURL(e.value(QStringLiteral("icon")).toByteArray(), e.value(kUrl).toString());
        e.remove(QStringLiteral("icon"));
        v = e;
    }
}
