#pragma once
#include <QString>
#include <QVariantList>
#include <functional>
#include <memory>

#include "BookmarkLists.h"

class UserDefaults;

// Where a list of BookmarkEntry records that an editor shows lives: the global list (user default
// "bookmarks"), a subject's "bookmarks.xml", or one of a note's own lists held by its browsing
// pane. A change is applied to the list as it is stored at that moment (re-read first), so that
// what others added meanwhile is kept. Owned by the model that edits it; main thread.
class UrlListStore
{
public:
    enum class Kind
    {
        Global,
        Subject,
        Note,
    };

    virtual ~UrlListStore() = default;
    virtual Kind kind() const = 0;
    // The subject folder of a Subject store; empty otherwise.
    virtual QString classPath() const { return {}; }
    // The list as stored now.
    virtual BookmarkLists::Result load() = 0;
    // Applies the change where the list lives; false (nothing written, the reason in errorText)
    // when the stored list cannot be read or written. result: the list as stored afterwards.
    virtual bool change(const BookmarkLists::Change &change, QVariantList *result, QString *errorText) = 0;

    // defaults is not owned and must outlive the store.
    static std::unique_ptr<UrlListStore> global(UserDefaults &defaults);
    static std::unique_ptr<UrlListStore> subject(const QString &classPath);
    // A list kept in memory by its owner: stored() hands every changed list back to it.
    static std::unique_ptr<UrlListStore> note(const QVariantList &list,
                                              std::function<void(const QVariantList &)> stored);
};
