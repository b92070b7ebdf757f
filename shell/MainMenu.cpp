#include "MainMenu.h"

#include "MenuRouter.h"
#include "ShellLog.h"
#include "UserDefaults.h"
#include "WindowPlacement.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QKeySequence>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

namespace {

// Fixed top-level menus before the kind menus; the kind menus go in at index 3.
constexpr int kKindIndex = 3;

// Universal notes: which kind menus the current tab asks for.
constexpr int kMaskAudio = 1;
constexpr int kMaskVideo = 2;
constexpr int kMaskBrowser = 4;
constexpr int kMaskBook = 8;

// Addresses of the universal pane's own items, which a browser cannot open.
const char *const kLocalSchemes[] = {"localfile://", "video://", "previewItem://"};

struct Item
{
    const char *command; // nullptr: a separator
    const char *title;
    const char *shortcut;
    bool checkable;
};

// The commands of the menus, in menu order. Every command is routed by name (MenuRouter).
const Item kFileItems[] = {
    {"newDocument:", QT_TRANSLATE_NOOP("MainMenu", "New Note…"), "Ctrl+N", false},
    {"openDocument:", QT_TRANSLATE_NOOP("MainMenu", "Open…"), "Ctrl+O", false},
    {"importAudioFiles:", QT_TRANSLATE_NOOP("MainMenu", "Import Audio File…"), "", false},
    {nullptr, nullptr, nullptr, false},
    {"performClose:", QT_TRANSLATE_NOOP("MainMenu", "Close"), "Ctrl+W", false},
    {"saveDocument:", QT_TRANSLATE_NOOP("MainMenu", "Save"), "Ctrl+S", false},
    {"saveDocumentAs:", QT_TRANSLATE_NOOP("MainMenu", "Save As…"), "Ctrl+Shift+S", false},
    {"revertDocumentToSaved:", QT_TRANSLATE_NOOP("MainMenu", "Revert to Saved"), "", false},
    {"moveToSubject:", QT_TRANSLATE_NOOP("MainMenu", "Move to Subject…"), "", false},
    {"saveToiCloud:", QT_TRANSLATE_NOOP("MainMenu", "Save to Shared Folder…"), "", false},
    {"createUniversalCopy:", QT_TRANSLATE_NOOP("MainMenu", "Make Universal Copy"), "", false},
    {"exportTextWithTimecodes:", QT_TRANSLATE_NOOP("MainMenu", "Export Text with Times…"), "", false},
    {nullptr, nullptr, nullptr, false},
    {"printDocument:", QT_TRANSLATE_NOOP("MainMenu", "Print…"), "Ctrl+P", false},
    {"exportAsPDF:", QT_TRANSLATE_NOOP("MainMenu", "Export as PDF…"), "", false},
    {nullptr, nullptr, nullptr, false},
    {"showClassList:", QT_TRANSLATE_NOOP("MainMenu", "Show Subjects"), "Ctrl+Shift+L", false},
    {"showIcloud:", QT_TRANSLATE_NOOP("MainMenu", "Show Shared Folder…"), "", false},
    {"attemptToDownloadSpecific:", QT_TRANSLATE_NOOP("MainMenu", "Test a Shared Folder Download"), "", false},
    {"showBackupFolder:", QT_TRANSLATE_NOOP("MainMenu", "Show Backup Folder"), "", false},
    {nullptr, nullptr, nullptr, false},
    {"terminate:", QT_TRANSLATE_NOOP("MainMenu", "Quit"), "Ctrl+Q", false},
};

const Item kEditItems[] = {
    {"undo:", QT_TRANSLATE_NOOP("MainMenu", "Undo"), "Ctrl+Z", false},
    {"redo:", QT_TRANSLATE_NOOP("MainMenu", "Redo"), "Ctrl+Shift+Z", false},
    {nullptr, nullptr, nullptr, false},
    {"cut:", QT_TRANSLATE_NOOP("MainMenu", "Cut"), "Ctrl+X", false},
    {"copy:", QT_TRANSLATE_NOOP("MainMenu", "Copy"), "Ctrl+C", false},
    {"paste:", QT_TRANSLATE_NOOP("MainMenu", "Paste"), "Ctrl+V", false},
    {"selectAll:", QT_TRANSLATE_NOOP("MainMenu", "Select All"), "Ctrl+A", false},
    {nullptr, nullptr, nullptr, false},
    {"performFindPanelAction:", QT_TRANSLATE_NOOP("MainMenu", "Find…"), "Ctrl+F", false},
    {"searchForNext:", QT_TRANSLATE_NOOP("MainMenu", "Find Next"), "Ctrl+G", false},
    {"searchForPrev:", QT_TRANSLATE_NOOP("MainMenu", "Find Previous"), "Ctrl+Shift+G", false},
    {"searchForSelection:", QT_TRANSLATE_NOOP("MainMenu", "Use Selection for Find"), "Ctrl+E", false},
    {"scrollToSelection:", QT_TRANSLATE_NOOP("MainMenu", "Jump to Selection"), "Ctrl+J", false},
    {nullptr, nullptr, nullptr, false},
    {"completeWord:", QT_TRANSLATE_NOOP("MainMenu", "Complete Word"), "", false},
    {"highlightSelected:", QT_TRANSLATE_NOOP("MainMenu", "Highlight Selection"), "", false},
    {"clock:", QT_TRANSLATE_NOOP("MainMenu", "Re-stamp Selection"), "", false},
    {"symbol:", QT_TRANSLATE_NOOP("MainMenu", "Symbols…"), "", false},
};

const Item kNoteItems[] = {
    {"selectionMode:", QT_TRANSLATE_NOOP("MainMenu", "Selection Mode"), "Ctrl+1", true},
    {"textMode:", QT_TRANSLATE_NOOP("MainMenu", "Text Mode"), "Ctrl+2", true},
    {"drawingMode:", QT_TRANSLATE_NOOP("MainMenu", "Drawing Mode"), "Ctrl+3", true},
    {"highlightMode:", QT_TRANSLATE_NOOP("MainMenu", "Highlight Mode"), "Ctrl+4", true},
    {"cameraMode:", QT_TRANSLATE_NOOP("MainMenu", "Camera Mode"), "Ctrl+5", false},
    {nullptr, nullptr, nullptr, false},
    {"setBackgroundYellow:", QT_TRANSLATE_NOOP("MainMenu", "Yellow Legal Paper"), "", true},
    {"setBackgroundLined:", QT_TRANSLATE_NOOP("MainMenu", "Lined Paper"), "", true},
    {"setBackgroundGraph:", QT_TRANSLATE_NOOP("MainMenu", "Graph Paper"), "", true},
    {"setBackgroundBlank:", QT_TRANSLATE_NOOP("MainMenu", "Blank Paper"), "", true},
    {"setBackgroundFile:", QT_TRANSLATE_NOOP("MainMenu", "PDF Paper…"), "", false},
    {nullptr, nullptr, nullptr, false},
    {"makeRichText:", QT_TRANSLATE_NOOP("MainMenu", "Rich Text"), "", true},
    {"useSelectedFontForNewNotes:", QT_TRANSLATE_NOOP("MainMenu", "Use Selected Font for New Notes"), "",
     false},
    {"smoothDrawings:", QT_TRANSLATE_NOOP("MainMenu", "Smooth Drawings"), "", true},
    {"showSystemTime:", QT_TRANSLATE_NOOP("MainMenu", "Show Clock Times"), "", true},
    {"automaticallyAddSelectedTextToNotes:",
     QT_TRANSLATE_NOOP("MainMenu", "Add Selected Text to Notes Automatically"), "", true},
    {"wrapToPage:", QT_TRANSLATE_NOOP("MainMenu", "Wrap to Page"), "", false},
    {"resetWidthMatchingPreference:", QT_TRANSLATE_NOOP("MainMenu", "Match Page Widths"), "", true},
};

const Item kAudioItems[] = {
    {"recordMenuItem:", QT_TRANSLATE_NOOP("MainMenu", "Record"), "Ctrl+R", false},
    {"playMenuItem:", QT_TRANSLATE_NOOP("MainMenu", "Play/Pause"), "Ctrl+Shift+P", false},
    {"ffwdPressed:", QT_TRANSLATE_NOOP("MainMenu", "Fast Forward"), "Ctrl+Right", false},
    {"rwdPressed:", QT_TRANSLATE_NOOP("MainMenu", "Rewind"), "Ctrl+Left", false},
    {"ffwd3Pressed:", QT_TRANSLATE_NOOP("MainMenu", "Skip Forward a Little"), "Ctrl+Shift+Right", false},
    {"rwd3Pressed:", QT_TRANSLATE_NOOP("MainMenu", "Skip Back a Little"), "Ctrl+Shift+Left", false},
    {nullptr, nullptr, nullptr, false},
    {"noiseReduction:", QT_TRANSLATE_NOOP("MainMenu", "Noise Reduction"), "", true},
    {"automaticallyAmplify:", QT_TRANSLATE_NOOP("MainMenu", "Amplify Quiet Recordings"), "", true},
    {"hideVolume:", QT_TRANSLATE_NOOP("MainMenu", "Show Audio Controls"), "", true},
    {nullptr, nullptr, nullptr, false},
    {"addAudioFromAFile:", QT_TRANSLATE_NOOP("MainMenu", "Add Audio to Note…"), "", false},
    {"exportAudioFile:", QT_TRANSLATE_NOOP("MainMenu", "Export Audio…"), "", false},
    {"editAudio:", QT_TRANSLATE_NOOP("MainMenu", "Trim Audio…"), "", false},
};

const Item kVideoItems[] = {
    {"recordMenuItem:", QT_TRANSLATE_NOOP("MainMenu", "Record"), "Ctrl+R", false},
    {"playMenuItem:", QT_TRANSLATE_NOOP("MainMenu", "Play/Pause"), "Ctrl+Shift+P", false},
    {"ffwdPressed:", QT_TRANSLATE_NOOP("MainMenu", "Forward 15 Seconds"), "Ctrl+Right", false},
    {"rwdPressed:", QT_TRANSLATE_NOOP("MainMenu", "Back 15 Seconds"), "Ctrl+Left", false},
    {"ffwd3Pressed:", QT_TRANSLATE_NOOP("MainMenu", "Forward 3 Seconds"), "Ctrl+Shift+Right", false},
    {"rwd3Pressed:", QT_TRANSLATE_NOOP("MainMenu", "Back 3 Seconds"), "Ctrl+Shift+Left", false},
    {nullptr, nullptr, nullptr, false},
    {"hideVolume:", QT_TRANSLATE_NOOP("MainMenu", "Show Audio Controls"), "", true},
    {"exportVideo:", QT_TRANSLATE_NOOP("MainMenu", "Export Movie…"), "", false},
};

const Item kBookItems[] = {
    {"forwardPage:", QT_TRANSLATE_NOOP("MainMenu", "Next Page"), "Ctrl+Down", false},
    {"backwardPage:", QT_TRANSLATE_NOOP("MainMenu", "Previous Page"), "Ctrl+Up", false},
    {"findInPDF:", QT_TRANSLATE_NOOP("MainMenu", "Find in Book"), "Ctrl+Shift+F", false},
    {nullptr, nullptr, nullptr, false},
    {"showPageCounter:", QT_TRANSLATE_NOOP("MainMenu", "Page Counter"), "", true},
    {"printBook:", QT_TRANSLATE_NOOP("MainMenu", "Print Book…"), "", false},
};

const Item kBrowserItems[] = {
    {"back:", QT_TRANSLATE_NOOP("MainMenu", "Back"), "Alt+Left", false},
    {"forward:", QT_TRANSLATE_NOOP("MainMenu", "Forward"), "Alt+Right", false},
    {"zoomIn:", QT_TRANSLATE_NOOP("MainMenu", "Zoom In"), "Ctrl++", false},
    {"zoomOut:", QT_TRANSLATE_NOOP("MainMenu", "Zoom Out"), "Ctrl+-", false},
    {nullptr, nullptr, nullptr, false},
    {"newTab:", QT_TRANSLATE_NOOP("MainMenu", "New Tab"), "Ctrl+T", false},
    {"closeTab:", QT_TRANSLATE_NOOP("MainMenu", "Close Tab"), "Ctrl+Shift+W", false},
    {"findInPDF:", QT_TRANSLATE_NOOP("MainMenu", "Find in Page"), "Ctrl+Shift+F", false},
    {"printBook:", QT_TRANSLATE_NOOP("MainMenu", "Print Page…"), "", false},
    {nullptr, nullptr, nullptr, false},
    {"pausePlayWebVideo:", QT_TRANSLATE_NOOP("MainMenu", "Play/Pause Page Video"), "", false},
    {"advanceWebVideo:", QT_TRANSLATE_NOOP("MainMenu", "Page Video Forward"), "", false},
    {"rewindWebVideo:", QT_TRANSLATE_NOOP("MainMenu", "Page Video Back"), "", false},
};

const Item kHelpItems[] = {
    {"welcomeToWharlowModal:", QT_TRANSLATE_NOOP("MainMenu", "Welcome Tour"), "", false},
    {"showHelp:", QT_TRANSLATE_NOOP("MainMenu", "User Guide"), "F1", false},
    {"releaseNotes:", QT_TRANSLATE_NOOP("MainMenu", "Release Notes"), "", false},
    {nullptr, nullptr, nullptr, false},
    {"supportWebsite:", QT_TRANSLATE_NOOP("MainMenu", "Support Website"), "", false},
    {"emailSupport:", QT_TRANSLATE_NOOP("MainMenu", "Email Support…"), "", false},
    {"reportBug:", QT_TRANSLATE_NOOP("MainMenu", "Report a Problem…"), "", false},
    {nullptr, nullptr, nullptr, false},
    {"rate:", QT_TRANSLATE_NOOP("MainMenu", "Rate Tonequill"), "", false},
    {"upgrade:", QT_TRANSLATE_NOOP("MainMenu", "Upgrade"), "", false},
};

// Menus whose items carry their value as their title (read back by the receiver).
const char *const kPlaybackSpeeds[] = {"50", "75", "100", "125", "150", "200"};
const char *const kSeekOffsets[] = {"0", "1", "2", "3", "5", "10"};
const char *const kFontSizes[] = {"10", "12", "14", "16", "18", "24", "36"};

template <size_t N>
void addItems(QMenu *menu, const Item (&items)[N], const std::function<void(QMenu *, const Item &)> &add)
{
    for (const Item &item : items) {
        if (!item.command)
            menu->addSeparator();
        else
            add(menu, item);
    }
}

// Takes an item out of its menu. Deleted later: the item may be the one whose command is running.
void discardItem(QMenu *menu, QAction *item)
{
    if (!item)
        return;
    menu->removeAction(item);
    item->deleteLater();
}

QString entryText(const QVariant &entry, const char *key)
{
    return entry.toMap().value(QLatin1String(key)).toString();
}

} // namespace

MainMenu::MainMenu(UserDefaults &defaults, WebHistory *history, const QString &historyPath, QObject *parent)
    : QObject(parent), m_defaults(defaults), m_webHistory(history), m_historyPath(historyPath),
      m_router(new MenuRouter(this)), m_rootMenu(std::make_unique<QMenu>())
{
    m_router->setAppResponders({this});
    buildMenus();
    m_bookmarks.command = "bookmarkItem:";
    m_bookmarks.menu = m_bookMarksMenu;
    m_classBookmarks.command = "classBookmarkItem:";
    m_classBookmarks.menu = m_classBookMarksMenu;
    m_globalBookmarks.command = "globalBookmarkItem:";
    m_globalBookmarks.menu = m_globalBookMarksMenu;
    if (m_webHistory) {
        connect(m_webHistory, &WebHistory::itemsAdded, this, &MainMenu::updateGlobalHistoryMenu);
        connect(m_webHistory, &WebHistory::itemsRemoved, this, &MainMenu::updateGlobalHistoryMenu);
    }
    // The global lists are there from the start; the note's lists come when a note is in front.
    updateGlobalBookmarks();
    updateGlobalHistoryMenu();
}

MainMenu::~MainMenu()
{
    for (const QPointer<QMenuBar> &bar : std::as_const(m_bars)) {
        if (!bar)
            continue;
        for (QAction *action : bar->actions())
            bar->removeAction(action);
    }
}

QMenu *MainMenu::newTopMenu(const QString &title)
{
    auto *menu = new QMenu(title, m_rootMenu.get());
    prepareMenu(menu);
    return menu;
}

void MainMenu::prepareMenu(QMenu *menu)
{
    // Validation runs as the menu opens; afterwards every item is enabled again so that its
    // shortcut still reaches the router, which validates once more before it sends the command.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { validateMenu(menu); });
    menu->installEventFilter(this);
    connect(menu, &QMenu::aboutToHide, this, [menu] {
        for (QAction *action : menu->actions())
            action->setEnabled(true);
    });
}

QAction *MainMenu::addCommand(QMenu *menu, const QString &command, const QString &title,
                              const QString &shortcut, bool checkable)
{
    auto *action = new QAction(title, menu);
    action->setObjectName(command);
    action->setCheckable(checkable);
    if (!shortcut.isEmpty())
        action->setShortcut(QKeySequence(shortcut, QKeySequence::PortableText));
    connect(action, &QAction::triggered, this, [this, action] { m_router->trigger(action); });
    menu->addAction(action);
    return action;
}

void MainMenu::buildMenus()
{
    const auto add = [this](QMenu *menu, const Item &item) {
        addCommand(menu, QLatin1String(item.command), tr(item.title), QLatin1String(item.shortcut),
                   item.checkable);
    };
    const auto valueMenu = [this](QMenu *parent, const QString &title, const char *command,
                                  const auto &values) {
        QMenu *sub = parent->addMenu(title);
        prepareMenu(sub);
        for (const char *value : values)
            addCommand(sub, QLatin1String(command), QLatin1String(value), {}, true);
    };

    QMenu *file = newTopMenu(tr("&File"));
    addItems(file, kFileItems, add);
    QMenu *edit = newTopMenu(tr("&Edit"));
    addItems(edit, kEditItems, add);
    QMenu *note = newTopMenu(tr("&Note"));
    addItems(note, kNoteItems, add);
    valueMenu(note, tr("Font Size"), "setFontSize:", kFontSizes);

    m_audioMenu = newTopMenu(tr("&Audio"));
    addItems(m_audioMenu, kAudioItems, add);
    valueMenu(m_audioMenu, tr("Playback Speed (%)"), "setPlaybackSpeed:", kPlaybackSpeeds);
    valueMenu(m_audioMenu, tr("Seek Offset (seconds)"), "setSeekOffset:", kSeekOffsets);
    m_videoMenu = newTopMenu(tr("&Video"));
    addItems(m_videoMenu, kVideoItems, add);
    valueMenu(m_videoMenu, tr("Seek Offset (seconds)"), "setSeekOffset:", kSeekOffsets);
    m_bookMenu = newTopMenu(tr("&Book"));
    addItems(m_bookMenu, kBookItems, add);
    m_browserMenu = newTopMenu(tr("&Browser"));
    addItems(m_browserMenu, kBrowserItems, add);

    // The note's history and bookmarks: fixed items first; the published entries go below them.
    m_historyMenu = newTopMenu(tr("Hi&story"));
    addCommand(m_historyMenu, QStringLiteral("editHistory:"), tr("Edit History…"));
    m_historyMenu->addSeparator();
    m_bookMarksMenu = newTopMenu(tr("Boo&kmarks"));
    addCommand(m_bookMarksMenu, QStringLiteral("addBookmark:"), tr("Add Bookmark"), QStringLiteral("Ctrl+D"));
    addCommand(m_bookMarksMenu, QStringLiteral("editNoteBookmarks:"), tr("Edit Note Bookmarks…"));
    m_bookMarksMenu->addSeparator();

    // Links that never move: subject bookmarks, global bookmarks and the shared web history.
    QMenu *links = newTopMenu(tr("&Links"));
    m_classBookMarksMenu = links->addMenu(tr("Subject Bookmarks"));
    prepareMenu(m_classBookMarksMenu);
    addCommand(m_classBookMarksMenu, QStringLiteral("addClassBookmark:"), tr("Add Subject Bookmark"));
    addCommand(m_classBookMarksMenu, QStringLiteral("editClassBookmarks:"), tr("Edit Subject Bookmarks…"));
    m_classBookMarksMenu->addSeparator();
    m_globalBookMarksMenu = links->addMenu(tr("Bookmarks"));
    prepareMenu(m_globalBookMarksMenu);
    addCommand(m_globalBookMarksMenu, QStringLiteral("addGlobalBookmark:"), tr("Add to Bookmarks"));
    addCommand(m_globalBookMarksMenu, QStringLiteral("editBookmarks:"), tr("Edit Bookmarks…"));
    m_globalBookMarksMenu->addSeparator();
    m_globalHistory = links->addMenu(tr("Web History"));
    prepareMenu(m_globalHistory);
    addCommand(m_globalHistory, QStringLiteral("clearGlobalHistory:"), tr("Clear History"));
    m_globalHistory->addSeparator(); // the two fixed items

    QMenu *help = newTopMenu(tr("&Help"));
    addItems(help, kHelpItems, add);

    for (QMenu *menu : {file, edit, note, links, help})
        m_rootMenu->addAction(menu->menuAction());
}

QAction *MainMenu::actionForCommand(const QString &command) const
{
    QList<QMenu *> pending{m_rootMenu.get()};
    while (!pending.isEmpty()) {
        QMenu *menu = pending.takeFirst();
        for (QAction *action : menu->actions()) {
            if (action->objectName() == command)
                return action;
            if (action->menu())
                pending << action->menu();
        }
    }
    // The kind menus that are not in the bar right now.
    for (QMenu *menu :
         {m_audioMenu, m_videoMenu, m_bookMenu, m_browserMenu, m_historyMenu, m_bookMarksMenu}) {
        for (QAction *action : menu->actions()) {
            if (action->objectName() == command)
                return action;
        }
    }
    return nullptr;
}

bool MainMenu::eventFilter(QObject *watched, QEvent *event)
{
    // Every window's menu bar shows the same menus, and the toolkit keeps as a menu's parent window
    // the one it was first shown from (or the hidden menu that holds them all): a Wayland desktop
    // would show it beside that window, far from the title clicked. So as it shows, it becomes a
    // pop-up of the window whose bar opens it now (the bar whose open item it is), else of the
    // window in front.
    if (event->type() == QEvent::Show) {
        auto *menu = qobject_cast<QMenu *>(watched);
        QWidget *from = QApplication::activeWindow();
        for (const QPointer<QMenuBar> &bar : std::as_const(m_bars))
            if (bar && menu && bar->activeAction() == menu->menuAction())
                from = bar->window();
        QWindow *handle = menu ? menu->windowHandle() : nullptr;
        if (handle && from && from->windowHandle() && handle->transientParent() != from->windowHandle())
            handle->setTransientParent(from->windowHandle());
    }
    return QObject::eventFilter(watched, event);
}

void MainMenu::validateMenu(QMenu *menu)
{
    // A copy: a receiver may take an item out of its menu while it is validated.
    const QList<QAction *> actions = menu->actions();
    for (QAction *action : actions) {
        if (!action->isSeparator() && !action->menu() && !action->objectName().isEmpty())
            m_router->validate(action);
    }
}

void MainMenu::fillMenuBar(QMenuBar *bar)
{
    if (!bar)
        return;
    m_bars.removeAll(QPointer<QMenuBar>());
    if (!m_bars.contains(bar))
        m_bars << bar;
    for (QAction *action : bar->actions())
        bar->removeAction(action);
    bar->addActions(m_rootMenu->actions());
}

void MainMenu::mirrorMenuBars()
{
    m_bars.removeAll(QPointer<QMenuBar>());
    if (m_choosingForNewBar)
        return;
    const QList<QAction *> wanted = m_rootMenu->actions();
    // The kind menus change when a window becomes the active one, for that window: every other
    // window keeps the menus of its own note.
    QWidget *front = QApplication::activeWindow();
    for (const QPointer<QMenuBar> &bar : std::as_const(m_bars)) {
        if (!front || bar->window() != front || bar->actions() == wanted)
            continue;
        for (QAction *action : bar->actions())
            bar->removeAction(action);
        bar->addActions(wanted);
    }
}

void MainMenu::fillMenuBarChoosingKindMenus(QMenuBar *bar, const std::function<void()> &chooseKindMenus)
{
    m_choosingForNewBar = true;
    if (chooseKindMenus)
        chooseKindMenus();
    m_choosingForNewBar = false;
    fillMenuBar(bar);
}

void MainMenu::setFrontNote(QObject *window, QObject *document)
{
    m_router->setFrontResponders(window, document);
}

void MainMenu::setAppResponders(const QList<QObject *> &responders)
{
    QList<QObject *> chain = responders;
    chain.removeAll(this);
    chain << this;
    m_router->setAppResponders(chain);
}

// --- kind menus ---

void MainMenu::removeTop(QMenu *menu)
{
    if (m_rootMenu->actions().indexOf(menu->menuAction()) > 0)
        m_rootMenu->removeAction(menu->menuAction());
}

void MainMenu::putTopAt(QMenu *menu, int index)
{
    QAction *action = menu->menuAction();
    QList<QAction *> actions = m_rootMenu->actions();
    if (actions.indexOf(action) == index)
        return;
    m_rootMenu->removeAction(action);
    actions = m_rootMenu->actions();
    m_rootMenu->insertAction(actions.value(index, nullptr), action);
}

void MainMenu::classListBecameMain()
{
    for (QMenu *menu : {m_bookMenu, m_videoMenu, m_audioMenu, m_bookMarksMenu, m_historyMenu, m_browserMenu})
        removeTop(menu);
    mirrorMenuBars();
    emit colorPanelTargetCleared();
}

void MainMenu::audioBecameMain()
{
    for (QMenu *menu : {m_bookMenu, m_videoMenu, m_bookMarksMenu, m_historyMenu, m_browserMenu})
        removeTop(menu);
    putTopAt(m_audioMenu, kKindIndex);
    mirrorMenuBars();
}

void MainMenu::videoBecameMain()
{
    for (QMenu *menu : {m_bookMenu, m_audioMenu, m_bookMarksMenu, m_historyMenu, m_browserMenu})
        removeTop(menu);
    putTopAt(m_videoMenu, kKindIndex);
    mirrorMenuBars();
}

void MainMenu::bookBecameMain()
{
    for (QMenu *menu : {m_audioMenu, m_videoMenu, m_bookMarksMenu, m_historyMenu, m_browserMenu})
        removeTop(menu);
    putTopAt(m_bookMenu, kKindIndex);
    mirrorMenuBars();
}

void MainMenu::offlineBookBecameMain()
{
    bookBecameMain();
}

void MainMenu::webBecameMain()
{
    for (QMenu *menu : {m_audioMenu, m_videoMenu, m_bookMenu})
        removeTop(menu);
    putTopAt(m_browserMenu, kKindIndex);
    putTopAt(m_historyMenu, kKindIndex + 1);
    putTopAt(m_bookMarksMenu, kKindIndex + 2);
    mirrorMenuBars();
}

void MainMenu::universalBecameMain(int mask)
{
    for (QMenu *menu : {m_audioMenu, m_videoMenu, m_bookMarksMenu, m_historyMenu, m_browserMenu, m_bookMenu})
        removeTop(menu);
    if (mask < 0)
        mask = kMaskAudio;
    // Each goes in at its index in this order, so the later ones end up in front.
    if (mask & kMaskBrowser) {
        putTopAt(m_browserMenu, kKindIndex);
        putTopAt(m_historyMenu, kKindIndex + 1);
    }
    if (mask & kMaskVideo)
        putTopAt(m_videoMenu, kKindIndex);
    if (mask & kMaskBook)
        putTopAt(m_bookMenu, kKindIndex);
    if (mask & kMaskAudio)
        putTopAt(m_audioMenu, kKindIndex);
    mirrorMenuBars();
}

// --- lists ---

void MainMenu::setHistory(const QVariantList &history)
{
    m_historyCompletions.clear();
    for (const QPointer<QAction> &item : std::as_const(m_historyMenuItems))
        discardItem(m_historyMenu, item);
    m_historyMenuItems.clear();
    m_historySource.clear();
    for (const QVariant &entry : history) {
        const QString url = entryText(entry, "url");
        bool local = false;
        for (const char *scheme : kLocalSchemes)
            local = local || url.startsWith(QLatin1String(scheme));
        if (local)
            continue;
        const QString title = entryText(entry, "title");
        m_historySource << entry;
        QAction *item =
            addCommand(m_historyMenu, QStringLiteral("historyItem:"), title.isEmpty() ? url : title);
        m_historyCompletions << url;
        m_historyMenuItems << item;
    }
}

void MainMenu::updateBookmarks(const QVariantList &bookmarks)
{
    m_bookmarks.source = bookmarks;
    updateBookmarks();
}

void MainMenu::updateClassBookmarks(const QVariantList &bookmarks)
{
    m_classBookmarks.source = bookmarks;
    updateClassBookmarks();
}

void MainMenu::updateBookmarks()
{
    rebuildBookmarkList(m_bookmarks);
}

void MainMenu::updateClassBookmarks()
{
    rebuildBookmarkList(m_classBookmarks);
}

void MainMenu::updateGlobalBookmarks()
{
    m_globalBookmarks.source = m_defaults.arrayForKey(QStringLiteral("bookmarks"));
    rebuildBookmarkList(m_globalBookmarks);
}

void MainMenu::rebuildBookmarkList(BookmarkList &list)
{
    list.completions.clear();
    for (const QPointer<QAction> &item : std::as_const(list.items))
        discardItem(list.menu, item);
    list.items.clear();
    for (const QVariant &entry : std::as_const(list.source)) {
        list.items << addCommand(list.menu, QLatin1String(list.command), entryText(entry, "title"));
        list.completions << entryText(entry, "url");
    }
    reloadOpenEditor();
}

void MainMenu::updateHistory()
{
    m_router->sendToFirstResponder("windowDidBecomeMain");
}

void MainMenu::pageVisited(const QString &url, const QString &title)
{
    if (m_webHistory && !url.isEmpty())
        m_webHistory->visitURLTitle(url, title);
}

void MainMenu::updateGlobalHistoryMenu()
{
    m_globalHistoryCompletions.clear();
    m_globalHistoryItems.clear();
    while (m_globalHistory->actions().size() > 2) {
        QAction *action = m_globalHistory->actions().at(2);
        m_globalHistory->removeAction(action);
        if (QMenu *sub = action->menu())
            sub->deleteLater(); // owns its items; may be the menu that was just clicked
        else
            action->deleteLater();
    }
    if (!m_webHistory)
        return;
    int tag = 0;
    QStringList completions; // newest first, like the menu
    for (const QDate &day : m_webHistory->orderedLastVisitedDays()) {
        QMenu *dayMenu = m_globalHistory->addMenu(QLocale().toString(day, QStringLiteral("MMM dd yyyy")));
        prepareMenu(dayMenu);
        for (const WebHistoryItem &item : m_webHistory->orderedItemsLastVisitedOnDay(day)) {
            if (item.title.isEmpty() && item.url.isEmpty())
                continue;
            QAction *action = addCommand(dayMenu, QStringLiteral("globalHistoryItem:"),
                                         item.title.isEmpty() ? item.url : item.title);
            action->setData(tag++);
            completions << item.url;
            m_globalHistoryItems << item;
        }
    }
    // Completion walks a list from its end, so the newest visit goes last.
    std::reverse(completions.begin(), completions.end());
    m_globalHistoryCompletions = completions;
}

// --- completion ---

QString MainMenu::checkCompletionListForString(const QStringList &list, const QString &typed)
{
    if (typed.isEmpty())
        return {};
    static const QString http = QStringLiteral("http://");
    static const QString https = QStringLiteral("https://");
    const QString p1 = typed.startsWith(http, Qt::CaseInsensitive) ? typed : http + typed;
    const QString p2 = typed.startsWith(https, Qt::CaseInsensitive) ? typed : https + typed;
    for (auto it = list.crbegin(); it != list.crend(); ++it) {
        if (it->startsWith(p1, Qt::CaseInsensitive) || it->startsWith(p2, Qt::CaseInsensitive))
            return *it;
    }
    return {};
}

QString MainMenu::completionFor(const QString &typed) const
{
    const bool hasScheme = typed.contains(QLatin1String("http://"), Qt::CaseInsensitive) ||
                           typed.contains(QLatin1String("https://"), Qt::CaseInsensitive);
    QString result;
    for (const QStringList *list :
         {&m_bookmarks.completions, &m_historyCompletions, &m_classBookmarks.completions,
          &m_globalHistoryCompletions, &m_globalBookmarks.completions}) {
        result = checkCompletionListForString(*list, typed);
        if (!result.isNull())
            break;
    }
    if (!hasScheme && !result.isNull()) {
        const qsizetype slashes = result.indexOf(QLatin1String("//"));
        if (slashes >= 0)
            return result.mid(slashes + 2);
    }
    return result;
}

// --- menu actions ---

void MainMenu::openEntryOf(const BookmarkList &list, QAction *item)
{
    const qsizetype index = list.items.indexOf(QPointer<QAction>(item));
    if (index < 0 || index >= list.source.size())
        return;
    m_router->sendToFirstResponder("openWebURL", entryText(list.source.at(index), "url"));
}

void MainMenu::historyItem(QAction *item)
{
    const qsizetype index = m_historyMenuItems.indexOf(QPointer<QAction>(item));
    if (index < 0 || index >= m_historySource.size())
        return;
    m_router->sendToFirstResponder("openWebURL", entryText(m_historySource.at(index), "url"));
}

void MainMenu::bookmarkItem(QAction *item)
{
    openEntryOf(m_bookmarks, item);
}

void MainMenu::classBookmarkItem(QAction *item)
{
    openEntryOf(m_classBookmarks, item);
}

void MainMenu::globalBookmarkItem(QAction *item)
{
    openEntryOf(m_globalBookmarks, item);
}

void MainMenu::globalHistoryItem(QAction *item)
{
    bool ok = false;
    const int tag = item ? item->data().toInt(&ok) : -1;
    if (!ok || tag < 0 || tag >= m_globalHistoryItems.size())
        return;
    m_router->sendToFirstResponder("openWebURL", m_globalHistoryItems.at(tag).url);
}

void MainMenu::clearGlobalHistory()
{
    if (!m_webHistory)
        return;
    m_webHistory->removeAllItems();
    if (!m_historyPath.isEmpty())
        m_webHistory->saveToFile(m_historyPath);
    updateGlobalHistoryMenu();
}

void MainMenu::editBookmarks()
{
    if (!m_editorWindow) {
        if (!m_editorFactory) {
            qCDebug(lcShell) << "no bookmark editor available";
            return;
        }
        QWidget *editor = m_editorFactory(m_defaults.arrayForKey(QStringLiteral("bookmarks")));
        if (!editor)
            return;
        m_editorWindow = std::make_unique<QWidget>(nullptr, Qt::Window);
        m_editorWindow->setWindowTitle(tr("Bookmarks"));
        m_editorWindow->resize(600, 400);
        auto *layout = new QVBoxLayout(m_editorWindow.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(editor);
        m_editor = editor;
        if (editor->metaObject()->indexOfMethod("setEditingBookmarks()") >= 0)
            QMetaObject::invokeMethod(editor, "setEditingBookmarks");
        m_editorWindow->show();
        WindowPlacement::placeOnScreen(m_editorWindow.get());
    }
    m_editorWindow->show();
    m_editorWindow->raise();
    m_editorWindow->activateWindow();
}

void MainMenu::reloadOpenEditor()
{
    if (m_editor && m_editor->metaObject()->indexOfMethod("reloadBookmarks()") >= 0)
        QMetaObject::invokeMethod(m_editor, "reloadBookmarks");
}
