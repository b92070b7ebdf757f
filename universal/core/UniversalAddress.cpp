/*
 * Sorts a tab's address by its prefix and derives the rest from that: file name, web video link,
 * menu mask. kindOf is the one place that tells the prefixes apart, and the other address methods
 * start from its answer, so a new kind has to be added there and in the switches of fileNameOf and
 * menuMaskFor. importKindFor stands apart and goes by a path's extension. Nothing is kept between
 * calls except the three constant prefix texts.
 */
#include "UniversalAddress.h"

#include <QFileInfo>
#include <QUrl>

#include "FileKinds.h"
#include "WebAddress.h"

const QString &UniversalAddress::localFilePrefix()
{
    static const QString prefix = QStringLiteral("localfile://");
    return prefix;
}

const QString &UniversalAddress::videoPrefix()
{
    static const QString prefix = QStringLiteral("video://");
    return prefix;
}

const QString &UniversalAddress::previewItemPrefix()
{
    static const QString prefix = QStringLiteral("previewItem://");
    return prefix;
}

UniversalAddress::Kind UniversalAddress::kindOf(const QString &address)
{
    // Only the start counts: a web address that carries one of these texts in its query or path
    // is still a web page.
    if (address.startsWith(localFilePrefix()))
        return Kind::LocalFile;
    if (address.startsWith(videoPrefix()))
        return Kind::Video;
    if (address.startsWith(previewItemPrefix()))
        return Kind::PreviewItem;
    return Kind::Web;
}

QString UniversalAddress::fileNameOf(const QString &address)
{
    QString rest;
    switch (kindOf(address)) {
    case Kind::LocalFile:
        rest = address.mid(localFilePrefix().size());
        break;
    case Kind::PreviewItem:
        rest = address.mid(previewItemPrefix().size());
        break;
    case Kind::Video:
        if (!videoLinkOf(address).isEmpty())
            return {};
        rest = address.mid(videoPrefix().size());
        break;
    case Kind::Web:
        return {};
    }
    const qsizetype slash = rest.lastIndexOf(QLatin1Char('/'));
    const QString name = slash >= 0 ? rest.mid(slash + 1) : rest;
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return {};
    return name;
}

QString UniversalAddress::videoLinkOf(const QString &address)
{
    if (kindOf(address) != Kind::Video)
        return {};
    const QString rest = address.mid(videoPrefix().size());
    const QUrl link(rest, QUrl::StrictMode);
    // A stored record is outside input: its link plays only as a typed address would load.
    if (!link.isValid() || link.host().isEmpty() ||
        WebAddress::decide(link, WebAddress::Origin::Stored) != WebAddress::Decision::Load)
        return {};
    // The stored text is returned as it stands, not the form QUrl parsed.
    return rest;
}

bool UniversalAddress::isPDFAddress(const QString &address)
{
    return kindOf(address) == Kind::LocalFile && IsPDFFile(QFileInfo(fileNameOf(address)).suffix());
}

UniversalAddress::ImportKind UniversalAddress::importKindFor(const QString &path)
{
    const QString extension = QFileInfo(path).suffix();
    // A substring test, so an extension such as "epub3" is taken as ePub too.
    if (extension.contains(QLatin1String("epub"), Qt::CaseInsensitive) ||
        extension.contains(QLatin1String("ibooks"), Qt::CaseInsensitive))
        return ImportKind::Epub;
    if (IsPDFFile(extension))
        return ImportKind::PDF;
    if (!IsVideoFile(extension) && !IsAudioOrCafFile(extension))
        return ImportKind::Preview;
    return ImportKind::Media;
}

int UniversalAddress::menuMaskFor(const QString &address)
{
    switch (kindOf(address)) {
    case Kind::LocalFile:
        return isPDFAddress(address) ? 9 : 1;
    case Kind::Video:
    case Kind::PreviewItem:
        return 1;
    case Kind::Web:
        break;
    }
    return 5;
}
