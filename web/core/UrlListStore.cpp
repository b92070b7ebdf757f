#include "UrlListStore.h"

#include "UserDefaults.h"

namespace {

class GlobalStore : public UrlListStore
{
public:
    explicit GlobalStore(UserDefaults &defaults) : m_defaults(defaults) {}
    Kind kind() const override { return Kind::Global; }
    BookmarkLists::Result load() override { return BookmarkLists::readGlobalBookmarks(m_defaults); }
    bool change(const BookmarkLists::Change &change, QVariantList *result, QString *errorText) override
    {
        return BookmarkLists::changeGlobalBookmarks(m_defaults, change, result, errorText);
    }

private:
    UserDefaults &m_defaults;
};

class SubjectStore : public UrlListStore
{
public:
    explicit SubjectStore(const QString &classPath) : m_classPath(classPath) {}
    Kind kind() const override { return Kind::Subject; }
    QString classPath() const override { return m_classPath; }
    BookmarkLists::Result load() override { return BookmarkLists::readSubjectBookmarks(m_classPath); }
    bool change(const BookmarkLists::Change &change, QVariantList *result, QString *errorText) override
    {
        return BookmarkLists::changeSubjectBookmarks(m_classPath, change, result, errorText);
    }

private:
    QString m_classPath;
};

class NoteStore : public UrlListStore
{
public:
    NoteStore(const QVariantList &list, std::function<void(const QVariantList &)> stored)
        : m_list(list), m_stored(std::move(stored))
    {
    }
    Kind kind() const override { return Kind::Note; }
    BookmarkLists::Result load() override
    {
        BookmarkLists::Result r;
        r.status = BookmarkLists::Status::Read;
        r.list = m_list;
        return r;
    }
    bool change(const BookmarkLists::Change &change, QVariantList *result, QString *) override
    {
        change(m_list);
        if (m_stored)
            m_stored(m_list);
        if (result)
            *result = m_list;
        return true;
    }

private:
    QVariantList m_list;
    std::function<void(const QVariantList &)> m_stored;
};

} // namespace

std::unique_ptr<UrlListStore> UrlListStore::global(UserDefaults &defaults)
{
    return std::make_unique<GlobalStore>(defaults);
}

std::unique_ptr<UrlListStore> UrlListStore::subject(const QString &classPath)
{
    return std::make_unique<SubjectStore>(classPath);
}

std::unique_ptr<UrlListStore> UrlListStore::note(const QVariantList &list,
                                                 std::function<void(const QVariantList &)> stored)
{
    return std::make_unique<NoteStore>(list, std::move(stored));
}
