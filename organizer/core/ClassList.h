#pragma once
#include "CloudWindowServices.h"
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>

class NoteDocumentFactory;
class UserDefaults;

// One row of the subject list: a subject folder ("<name>.syllabind", or ".classarchive" when
// archived) directly in the user's Documents folder or in the container root.
struct SubjectRecord
{
    QString classname; // the folder name without its extension
    QString path;      // full path of the folder
};

// The subject list's state and operations: listing both places, unique names, create, rename,
// archive, move to and from the container, delete, export, drops and the answers the rest of the
// program asks of it (names and folders for the save sheet, reload requests). Every file
// operation goes through iCloudManager. Its window is ClassListWindow. One shared instance
// (theClassList); tests make their own. Lives on the main thread; reload, updateFor and
// reloadProj may be called from the update loop thread.
class ClassList : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *ShowArchivedKey = "showArchivedClasses";

    // The shared list over the user's Documents folder and user defaults, made on first call.
    static ClassList &theClassList();
    // The shared list when it was made, else nullptr.
    static ClassList *existingClassList();

    ClassList(const QString &documentsFolder, UserDefaults *defaults, QObject *parent = nullptr);
    ~ClassList() override;

    QString documentsFolder() const { return m_documentsFolder; }
    QList<SubjectRecord> classes() const;
    int numberOfRows() const;

    // Rescans both places. From another thread the caller waits until the rescan is done.
    void reload();
    void mainThreadReload();
    // The subject pane opened last (set by the window when a row is selected); reloads go to it.
    void setProjPath(const QString &path);
    QString projPath() const;
    void updateFor(const QString &changedPath);
    void reloadProj();
    void reloadCurrentTimeline() { reloadProj(); }

    int indexOfClassPath(const QString &path) const;
    QStringList classNames() const;
    // Empty for a row that does not exist.
    QString URLForClassNumber(int row) const;

    // A free subject folder for the name (the name, else "name 2", "name 3", ...), free in both
    // places and both states; in the container root when iCloud is true (empty when syncing is
    // off). `ignoring` is the subject's own folder when it is moving. The name is cleaned first;
    // empty when nothing usable is left.
    QString nextUnusedClassNameICloudIgnoring(const QString &name, bool iCloud,
                                              const QString &ignoring = {}) const;
    // Makes a subject; iniCloud 1 or more puts it in the container. The path made goes to
    // *madePath. False with the reason when the name is unusable or the folder could not be made.
    bool createAClassImageIniCloud(const QString &name, const QString &image, int iniCloud,
                                   QString *errorText = nullptr, QString *madePath = nullptr);
    // Repairs the subject folders directly in `folder` and every folder below them: clears the
    // immutable flag and gives the owner read, write and search. Follows no symbolic link; the
    // folder itself and anything that is not a subject are left alone.
    void checkForLocking(const QString &folder);

    bool showArchivedClasses() const;
    void setShowArchivedClasses(bool show);

    // Row queries for the row menu.
    QString contextIsForRow(int row) const;
    bool isArchivedRow(int row) const;
    bool isICloudRow(int row) const;

    // Row commands; each answers false with a user-facing reason (empty when nothing needs
    // saying) and reloads after a change.
    bool renameRowTo(int row, const QString &editedText, QString *errorText = nullptr);
    bool archiveRow(int row, QString *errorText = nullptr);
    bool toggleICloudRow(int row, QString *errorText = nullptr);
    bool deleteRow(int row, QString *errorText = nullptr);
    bool exportClassNumberTo(int row, const QString &archivePath, QString *errorText = nullptr);

    // Drops: between rows only subject archives or folders, on a row only other files.
    static bool isSubjectURL(const QUrl &url);
    static bool validateDrop(const QList<QUrl> &urls, bool onRow);
    // True when at least one subject was imported.
    bool acceptDrop(const QList<QUrl> &urls, int row, bool onRow);
    void setDocumentFactory(NoteDocumentFactory *factory) { m_factory = factory; }
    NoteDocumentFactory *documentFactory() const { return m_factory; }
    // Hands a dropped file to the timeline of the subject at classPath; false refuses the drop.
    using TimelineDropHandler = std::function<bool(const QString &classPath, const QUrl &url)>;
    void setTimelineDropHandler(TimelineDropHandler handler) { m_timelineDrop = std::move(handler); }

signals:
    // The rows were replaced: the window closes the pane and reloads its table.
    void reloaded();
    // The open subject pane should reload (emitted on the caller's thread).
    void projReloadRequested(const QString &classPath);
    // A drop asks for this row to be selected (its pane opened).
    void rowSelectionRequested(int row);

private:
    SubjectRecord recordAt(int row) const;
    void addEntries(const QString &folder, bool showArchived, QList<SubjectRecord> &rows);
    void repairFolder(const QString &path, int depth);
    bool moveSubject(const QString &from, const QString &to, QString *errorText);
    bool ensureDownloaded(const QString &folder, const QString &name, QString *errorText) const;
    // A container subject not yet here goes to the download window; false when it is here
    // already or no window is registered.
    bool waitForDownloads(CloudWindowServices::Transfer transfer, const QString &folder, const QString &destination);

    QString m_documentsFolder;
    UserDefaults *m_defaults;
    NoteDocumentFactory *m_factory = nullptr;
    TimelineDropHandler m_timelineDrop;
    mutable QMutex m_lock; // guards m_classes and m_projPath
    QList<SubjectRecord> m_classes;
    QString m_projPath;
};
