#include "EpubRequestFilter.h"

#include "EpubLog.h"
#include "EpubPackage.h"

#include <QUrl>
#include <QWebEngineUrlRequestInfo>

EpubRequestFilter::EpubRequestFilter(const QString &bookFolder, QObject *parent)
    : QWebEngineUrlRequestInterceptor(parent), m_bookFolder(bookFolder)
{
}

bool EpubRequestFilter::allows(const QUrl &url) const
{
    if (url.scheme() == QLatin1String("data"))
        return true;
    if (!url.isLocalFile() || !url.host().isEmpty())
        return false;
    const QString path = url.toLocalFile();
    return !EpubPackage::resolveInside(m_bookFolder, QStringLiteral("/"), path.mid(1)).isEmpty();
}

void EpubRequestFilter::interceptRequest(QWebEngineUrlRequestInfo &info)
{
    if (allows(info.requestUrl()))
        return;
    qCInfo(lcEpub) << "blocked a load while converting a book:" << info.requestUrl().toDisplayString();
    info.block(true);
}
