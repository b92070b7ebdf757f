#include "FilenameHelper.h"

#include "CommonLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>

namespace {

// "#" and any decimal digits at the very end of a name: the duplicate-number ending.
const QRegularExpression &duplicateSuffix()
{
    static const QRegularExpression re(QStringLiteral("#[0-9]*$"), QRegularExpression::CaseInsensitiveOption);
    return re;
}

constexpr qsizetype kMaxUsableLength = 28;

} // namespace

QString FilenameHelper::xmlFileForFolder(const QUrl &folder)
{
    const QDir dir(folder.toLocalFile());
    if (!folder.isLocalFile() || !dir.exists()) {
        qCWarning(lcCommon) << "no folder to search for a property list" << folder;
        return {};
    }
    const QStringList names = dir.entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : names) {
        const qsizetype dot = name.lastIndexOf(u'.');
        if (dot >= 0 && name.mid(dot + 1).toLower() == QLatin1String("xml"))
            return name;
    }
    return {};
}

QString FilenameHelper::pathForPathDuplicateNum(const QString &path, int number)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    const qsizetype dot = path.lastIndexOf(u'.');
    // A dot that starts the last component (".profile") does not begin an extension.
    const bool hasExtension = dot > slash + 1;
    QString stem = hasExtension ? path.left(dot) : path;
    const QString extension = hasExtension ? path.mid(dot + 1) : QString();

    stem.remove(duplicateSuffix());
    if (number >= 1)
        stem += u'#' + QString::number(number);
    return hasExtension ? stem + u'.' + extension : stem;
}

QUrl FilenameHelper::URLForURLDuplicateNum(const QUrl &url, int number)
{
    return QUrl::fromLocalFile(pathForPathDuplicateNum(url.toLocalFile(), number));
}

QString FilenameHelper::usablePath(const QString &title)
{
    // An empty title keeps the translated default exactly as it is, blanks included.
    QString name = title.isEmpty() ? QCoreApplication::translate("FilenameHelper", "New Note") : title;
    const qsizetype n = title.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = name.at(i);
        if (c == u'/' || c == u' ' || c == u':' || c == u';')
            name[i] = u'_';
    }
    if (name.startsWith(u'.'))
        name[0] = u'_';
    if (name.size() > kMaxUsableLength) {
        qsizetype length = kMaxUsableLength;
        if (name.at(length - 1).isHighSurrogate())
            --length;
        name.truncate(length);
    }
    return name;
}

QString FilenameHelper::filenameForTitleDuplicateNum(const QString &title, int number)
{
    QString name = usablePath(title);
    // Tested on the shortened name: that is what pathForPathDuplicateNum will read back.
    if (duplicateSuffix().match(name).hasMatch())
        name += u' ';
    if (number > 0)
        name += u'#' + QString::number(number);
    return name + QLatin1String(".tonequill");
}
