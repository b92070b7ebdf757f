#pragma once
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <functional>

class UserDefaults;

// The two stored homes of BookmarkEntry lists ({"title", "url"}, oldest first; an entry may carry
// more keys, which stay as they are): a subject's "bookmarks.xml" (an XML property list whose
// root is the array, read and written through the cloud manager's coordinated access) and the
// global list in the user default "bookmarks". Every change re-reads the list where it lives,
// applies itself to what it finds and writes the result, so that entries added meanwhile (by the
// note, another window, another machine) are kept; a file that is there but cannot be read is
// never written over. Stateless; main thread (the coordinated access is synchronous).
class BookmarkLists
{
public:
    enum class Status
    {
        Read,       // the list as stored
        Missing,    // no list stored yet: empty
        NotReady,   // a synced file that is not downloaded yet: empty, and not to be written
        Unreadable, // a file or value that is not an array of entries: empty, and not to be written
    };
    struct Result
    {
        Status status = Status::Missing;
        QVariantList list;
        QString errorText; // why a NotReady or Unreadable list could not be read
        bool usable() const { return status == Status::Read || status == Status::Missing; }
    };
    using Change = std::function<void(QVariantList &list)>;

    static QString subjectBookmarksPath(const QString &classPath);
    static Result readSubjectBookmarks(const QString &classPath);
    // Reads the file afresh, applies the change and writes it atomically. False (the file left
    // as it was, the reason in errorText) when the file cannot be read or written; result gets
    // the list as written.
    static bool changeSubjectBookmarks(const QString &classPath, const Change &change,
                                       QVariantList *result = nullptr, QString *errorText = nullptr);

    static Result readGlobalBookmarks(UserDefaults &defaults);
    static bool changeGlobalBookmarks(UserDefaults &defaults, const Change &change,
                                      QVariantList *result = nullptr, QString *errorText = nullptr);

    static QVariantMap entry(const QString &title, const QString &url);
};
