#pragma once
#include <QAction>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>

#include "NoteMenuHost.h"
#include "WebHistory.h"

class MenuRouter;
class QMenu;
class QMenuBar;
class QWidget;
class UserDefaults;

// The application's one main menu: the top-level menus built once as QMenus, the kind menus
// swapped in and out as notes of different kinds come to the front, the history and bookmark
// submenus rebuilt from the lists the front note publishes, and address completion over those
// lists. A window's QMenuBar takes the current top-level set when that window is the active one,
// so each keeps the kind menus of its own note. Commands go through a
// MenuRouter to the front note's window, its document, the application delegate, this object
// and the notice actions. Owned by the application delegate; main thread.
class MainMenu : public QObject, public NoteMenuHost
{
    Q_OBJECT
public:
    // defaults: the "bookmarks" preference is read from it. history: the shared web history, not
    // owned, may be null (an empty global history). historyPath: where clearGlobalHistory saves it.
    MainMenu(UserDefaults &defaults, WebHistory *history, const QString &historyPath,
             QObject *parent = nullptr);
    ~MainMenu() override;

    // --- the menu model ---
    // The top-level menus in order, as the menu actions of a hidden container menu.
    QMenu *rootMenu() const { return m_rootMenu.get(); }
    QMenu *audioMenu() const { return m_audioMenu; }
    QMenu *videoMenu() const { return m_videoMenu; }
    QMenu *bookMenu() const { return m_bookMenu; }
    QMenu *browserMenu() const { return m_browserMenu; }
    QMenu *historyMenu() const { return m_historyMenu; }               // the front note's history
    QMenu *bookMarksMenu() const { return m_bookMarksMenu; }           // the front note's bookmarks
    QMenu *classBookMarksMenu() const { return m_classBookMarksMenu; } // subject bookmarks
    QMenu *globalBookMarksMenu() const { return m_globalBookMarksMenu; }
    QMenu *globalHistory() const { return m_globalHistory; } // the shared web history by day
    // The action of a command name ("saveDocument:") anywhere in the menus; null when none.
    QAction *actionForCommand(const QString &command) const;

    // Puts the current top-level menus into the bar and keeps it in step with every later swap.
    void fillMenuBar(QMenuBar *bar);
    // The same for the bar of a window about to come to the front, with the kind menus that
    // chooseKindMenus picks (a note's windowDidBecomeMain) from its first picture on; the window
    // now in front keeps its own until the new one takes the front.
    void fillMenuBarChoosingKindMenus(QMenuBar *bar, const std::function<void()> &chooseKindMenus);
    MenuRouter *router() const { return m_router; }
    // The note window and document now at the front; either may be null (the subject list).
    void setFrontNote(QObject *window, QObject *document);
    // Application-level receivers tried after the front note, before this menu.
    void setAppResponders(const QList<QObject *> &responders);

    // --- kind menus (NoteMenuHost) ---
    void classListBecameMain();
    void audioBecameMain() override;
    void videoBecameMain() override;
    void bookBecameMain() override;
    void offlineBookBecameMain() override;
    void webBecameMain() override;
    // mask: 1 audio, 2 video, 4 browser and history, 8 book (9 a PDF tab, 1 a video or preview tab,
    // 5 a web page). A negative mask (no pane to ask) shows the audio menu only.
    void universalBecameMain(int mask) override;

    // --- lists published by the front note (arrays of {"title", "url"}) ---
    void setHistory(const QVariantList &history) override;
    void updateBookmarks(const QVariantList &bookmarks) override;
    void updateClassBookmarks(const QVariantList &bookmarks) override;
    void updateBookmarks();
    void updateClassBookmarks();
    // Reloads the global list from the "bookmarks" preference.
    void updateGlobalBookmarks() override;
    void pageVisited(const QString &url, const QString &title) override;
    // Asks the front document to publish its lists again.
    void updateHistory();
    void updateGlobalHistoryMenu();

    // --- address completion ---
    // The stored address that the typed text begins, or a null string.
    QString completionFor(const QString &typed) const;
    static QString checkCompletionListForString(const QStringList &list, const QString &typed);

    const QVariantList &historySource() const { return m_historySource; }
    const QStringList &historyCompletions() const { return m_historyCompletions; }
    const QStringList &globalHistoryCompletions() const { return m_globalHistoryCompletions; }

    // The global bookmark editor comes from the side panes: the factory makes its view over the
    // stored list. Without a factory editBookmarks does nothing.
    using BookmarkEditorFactory = std::function<QWidget *(const QVariantList &bookmarks)>;
    void setBookmarkEditorFactory(BookmarkEditorFactory factory) { m_editorFactory = std::move(factory); }
    QWidget *globalBookmarkEditorWindow() const { return m_editorWindow.get(); }

public slots:
    // Menu actions of the items built here.
    void historyItem(QAction *item);
    void bookmarkItem(QAction *item);
    void classBookmarkItem(QAction *item);
    void globalBookmarkItem(QAction *item);
    void globalHistoryItem(QAction *item);
    void editBookmarks();
    void clearGlobalHistory();

signals:
    // The subject list came to the front: the colour panel should no longer target a note.
    void colorPanelTargetCleared();

protected:
    // A top-level menu about to show is made a pop-up of the window whose menu bar opened it.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct BookmarkList
    {
        QMenu *menu = nullptr;
        QVariantList source;
        QList<QPointer<QAction>> items;
        QStringList completions;
        const char *command = nullptr;
    };

    void buildMenus();
    QMenu *newTopMenu(const QString &title);
    void prepareMenu(QMenu *menu);
    QAction *addCommand(QMenu *menu, const QString &command, const QString &title,
                        const QString &shortcut = {}, bool checkable = false);
    void validateMenu(QMenu *menu);
    void removeTop(QMenu *menu);
    void putTopAt(QMenu *menu, int index);
    void mirrorMenuBars();
    void rebuildBookmarkList(BookmarkList &list);
    void openEntryOf(const BookmarkList &list, QAction *item);
    void reloadOpenEditor();

    UserDefaults &m_defaults;
    QPointer<WebHistory> m_webHistory;
    QString m_historyPath;
    MenuRouter *m_router = nullptr;
    std::unique_ptr<QMenu> m_rootMenu;
    QList<QPointer<QMenuBar>> m_bars;
    bool m_choosingForNewBar = false; // the kind menus change for a bar not yet filled
    QMenu *m_audioMenu = nullptr;
    QMenu *m_videoMenu = nullptr;
    QMenu *m_bookMenu = nullptr;
    QMenu *m_browserMenu = nullptr;
    QMenu *m_historyMenu = nullptr;
    QMenu *m_bookMarksMenu = nullptr;
    QMenu *m_classBookMarksMenu = nullptr;
    QMenu *m_globalBookMarksMenu = nullptr;
    QMenu *m_globalHistory = nullptr;

    QVariantList m_historySource;
    QList<QPointer<QAction>> m_historyMenuItems;
    QStringList m_historyCompletions;
    BookmarkList m_bookmarks;
    BookmarkList m_classBookmarks;
    BookmarkList m_globalBookmarks;
    QList<WebHistoryItem> m_globalHistoryItems;
    QStringList m_globalHistoryCompletions;

    BookmarkEditorFactory m_editorFactory;
    std::unique_ptr<QWidget> m_editorWindow;
    QPointer<QWidget> m_editor;
};
