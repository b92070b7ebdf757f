#include "DocumentRouting.h"

#include <QFileInfo>

const QString DocumentRouting::TonequillType = QStringLiteral("com.Quorvane.Tonequill");
const QString DocumentRouting::ReelquistType = QStringLiteral("com.Quorvane.Reelquist");
const QString DocumentRouting::FolianneType = QStringLiteral("com.Quorvane.Folianne");
const QString DocumentRouting::LinkeryType = QStringLiteral("com.Quorvane.Linkery");
const QString DocumentRouting::OmnifoldType = QStringLiteral("com.Quorvane.Omnifold");
const QString DocumentRouting::WharlowType = QStringLiteral("com.Quorvane.Wharlow");

namespace {
bool extensionHasAny(const QString &extension, std::initializer_list<const char *> words)
{
    for (const char *word : words)
        if (extension.contains(QLatin1String(word), Qt::CaseInsensitive))
            return true;
    return false;
}
} // namespace

bool DocumentRouting::isWebAddress(const QString &name)
{
    return name.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           name.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

DocumentRoute DocumentRouting::routeForName(const QString &name)
{
    if (isWebAddress(name))
        return {DocumentRoute::WebAddress, {ReelquistType}, true};

    const QString extension = QFileInfo(name).suffix();
    // Exported subjects are tar files named ".syllabind"; archived subject folders end in
    // ".classarchive".
    if (extensionHasAny(extension, {"syllabind", "classarchive"}))
        return {DocumentRoute::SubjectArchive, {}};

    QStringList types;
    if (extensionHasAny(extension, {"reelquist"}))
        types << ReelquistType;
    else if (extensionHasAny(extension, {"folianne", "pdf", "ibooks", "epub"}))
        types << FolianneType;

    // The fallback when the kind's own type made nothing.
    QString fallback = TonequillType;
    if (extensionHasAny(extension, {"reelquist", "m4v", "mpg", "mpeg", "mov"}))
        fallback = ReelquistType;
    else if (extensionHasAny(extension, {"linkery", "wharlow"}))
        fallback = LinkeryType;
    if (!types.contains(fallback))
        types << fallback;
    const bool noteFile = extensionHasAny(extension, {"reelquist", "folianne"});
    const bool import =
        !noteFile && extensionHasAny(extension, {"pdf", "ibooks", "epub", "m4v", "mpg", "mpeg", "mov"});
    return {DocumentRoute::Note, types, import};
}
