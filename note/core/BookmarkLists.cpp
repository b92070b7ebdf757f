/*
 * Loads and edits bookmark lists held in a property list file for each subject and in one user
 * default. Both change functions take the same path: read, stop unless the result is usable, let
 * the caller's function edit the list in memory, store it, then hand it back. A missing list
 * counts as usable and empty, so a first change can create it. The status set while reading is
 * thus what decides whether a write may happen.
 */
#include "BookmarkLists.h"

#include "CloudBackend.h"
#include "NoteLog.h"
#include "PropertyList.h"
#include "UserDefaults.h"
#include "iCloudManager.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {

// Also serves as the name of the place in the error text.
const QString kGlobalKey = QStringLiteral("bookmarks");

// BookmarkLists is not a QObject and has no tr() of its own, so the translation context is named
// here.
QString tr(const char *text)
{
    return QCoreApplication::translate("BookmarkLists", text);
}

// A stored value that should be a list of entries.
BookmarkLists::Result listFrom(const QVariant &value, const QString &where)
{
    BookmarkLists::Result r;
    // The type must match exactly, so a QStringList is refused although toList() could convert it.
    // The entries themselves are not checked.
    if (value.typeId() != QMetaType::QVariantList) {
        r.status = BookmarkLists::Status::Unreadable;
        r.errorText = tr("The bookmarks in “%1” are not a list.").arg(where);
        return r;
    }
    r.status = BookmarkLists::Status::Read;
    r.list = value.toList();
    return r;
}

} // namespace

QString BookmarkLists::subjectBookmarksPath(const QString &classPath)
{
    return classPath + QStringLiteral("/bookmarks.xml");
}

BookmarkLists::Result BookmarkLists::readSubjectBookmarks(const QString &classPath)
{
    Result r;
    const QString path = subjectBookmarksPath(classPath);
    const bool inContainer = iCloudManager::isICloudPath(path);
    if (!QFileInfo::exists(path)) {
        // In the synced folder a placeholder stands for a file that another machine wrote.
        if (inContainer && QFileInfo::exists(CloudBackend::placeholderPathForItem(path))) {
            // Reporting this as Missing would let a change write a new, short list in place of the
            // one still to be downloaded.
            r.status = Status::NotReady;
            r.errorText = tr("The subject’s bookmarks are not downloaded yet.");
        }
        // Without a placeholder the status is still the default, Missing, which permits writing.
        return r;
    }
    if (inContainer && !iCloudManager::theManager().isItemReady(path)) {
        r.status = Status::NotReady;
        r.errorText = tr("The subject’s bookmarks are not downloaded yet.");
        return r;
    }
    QString error;
    std::optional<QVariant> value;
    const bool read = iCloudManager::theManager().coordinateReadBlockOfURL(
        [&](const QString &p) {
            value = PropertyList::readFile(p, &error);
            return value.has_value();
        },
        path);
    // Both are tested because value is set only if the block ran and the parse succeeded; it is
    // dereferenced below.
    if (!read || !value) {
        r.status = Status::Unreadable;
        r.errorText = tr("The subject’s bookmarks file “%1” cannot be read: %2").arg(path, error);
        qCWarning(lcNote) << "subject bookmarks unreadable" << path << error;
        return r;
    }
    r = listFrom(*value, path);
    if (r.status == Status::Unreadable)
        qCWarning(lcNote) << "subject bookmarks are not an array" << path;
    return r;
}

bool BookmarkLists::changeSubjectBookmarks(const QString &classPath, const Change &change,
                                           QVariantList *result, QString *errorText)
{
    // An empty path would otherwise turn into "/bookmarks.xml", at the root of the file system.
    if (classPath.isEmpty()) {
        if (errorText)
            *errorText = tr("The note is in no subject.");
        return false;
    }
    Result stored = readSubjectBookmarks(classPath);
    if (!stored.usable()) {
        if (errorText)
            *errorText = stored.errorText;
        return false;
    }
    // Must hold a callable, as calling an empty std::function throws. It runs before the write, so
    // anything it does beyond editing the list is not undone if the write fails.
    change(stored.list);
    const QString path = subjectBookmarksPath(classPath);
    QString error;
    const bool written = iCloudManager::theManager().coordinateWriteBlockOfURL(
        [&](const QString &p) { return PropertyList::writeFile(p, stored.list, &error); }, path);
    if (!written) {
        qCWarning(lcNote) << "subject bookmarks not written" << path << error;
        if (errorText)
            *errorText = tr("The subject’s bookmarks could not be saved to “%1”: %2").arg(path, error);
        return false;
    }
    // Filled only after a successful write; on failure the caller's list keeps its old content.
    if (result)
        *result = stored.list;
    return true;
}

BookmarkLists::Result BookmarkLists::readGlobalBookmarks(UserDefaults &defaults)
{
    const QVariant value = defaults.objectForKey(kGlobalKey);
    // An invalid variant means that nothing is stored under the key, and the default Result says
    // Missing.
    if (!value.isValid())
        return {};
    Result r = listFrom(value, kGlobalKey);
    if (r.status == Status::Unreadable)
        qCWarning(lcNote) << "the bookmarks preference is not an array" << value.typeName();
    return r;
}

bool BookmarkLists::changeGlobalBookmarks(UserDefaults &defaults, const Change &change, QVariantList *result,
                                          QString *errorText)
{
    Result stored = readGlobalBookmarks(defaults);
    // The one failure this function reports; once the stored list is usable, it answers true.
    if (!stored.usable()) {
        if (errorText)
            *errorText = stored.errorText;
        return false;
    }
    change(stored.list);
    defaults.setObjectForKey(stored.list, kGlobalKey);
    defaults.synchronize();
    if (result)
        *result = stored.list;
    return true;
}

QVariantMap BookmarkLists::entry(const QString &title, const QString &url)
{
    return {{QStringLiteral("title"), title}, {QStringLiteral("url"), url}};
}
