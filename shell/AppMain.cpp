#include "AppMain.h"

#include "AppDelegate.h"
#include "BookmarkEditors.h"
#include "ClassListCloudUpdates.h"
#include "ClassListWindow.h"
#include "CloudNoteArchiver.h"
#include "CloudWindows.h"
#include "DeferredFileWrites.h"
#include "Document.h"
#include "DocumentController.h"
#include "DocumentRouting.h"
#include "FileKinds.h"
#include "FirstPaint.h"
#include "KVQDocumentController.h"
#include "KVQNote.h"
#include "KVQNoteWindow.h"
#include "LaunchTrace.h"
#include "MainMenu.h"
#include "MyDocument.h"
#include "NoteAudio.h"
#include "NoteMenuCommands.h"
#include "NotePanes.h"
#include "NotePrefetch.h"
#include "NoteTopBar.h"
#include "NoteWindowCommands.h"
#include "NoticeActions.h"
#include "PaneFactory.h"
#include "PdfHelperProcess.h"
#include "PlatformCapabilities.h"
#include "ReleaseNotes.h"
#include "ReminderNotifier.h"
#include "SharedFolderHelp.h"
#include "SharedGraphicsContext.h"
#include "ShellAlerts.h"
#include "ShellLog.h"
#include "ShellServices.h"
#include "SingleInstance.h"
#include "SyncthingCloudBackend.h"
#include "TakeAwareAlert.h"
#include "TarLibrary.h"
#include "Upgrader.h"
#include "UserDefaults.h"
#include "UserFolders.h"
#include "VideoPanes.h"
#include "WebEngineStartup.h"
#include "WebFeatures.h"
#include "WebHistory.h"
#include "WebModule.h"
#include "WindowPlacement.h"
#include "WindowSizeHints.h"
#include "iCloudManager.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImageReader>
#include <QLocale>
#include <QSessionManager>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>
#include <utility>

namespace {

// Saves interrupted by a kill or a crash are finished at launch beside every note the program
// knows (recent notes, the notes of the subjects in both places), not only when a note is next
// opened here: until then every other reader of the note would find its older version. The
// folders are read on a worker; each note's step runs where its readers in this process wait.
void finishInterruptedSavesBehind()
{
    QStringList notes;
    if (DocumentController *controller = DocumentController::sharedDocumentController())
        for (const QUrl &url : controller->recentDocumentURLs())
            if (url.isLocalFile())
                notes << url.toLocalFile();
    const QStringList roots = {UserFolders::documentsFolder(), iCloudManager::ubiquitousURL()};
    QThreadPool::globalInstance()->start([notes, roots] {
        QStringList folders;
        for (const QString &root : roots) {
            if (root.isEmpty())
                continue;
            folders << root;
            for (const QFileInfo &subject : QDir(root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
                folders << subject.filePath();
        }
        TarLibrary::finishInterruptedSaves(notes, folders);
    });
}

// Reading the first picture from a file loads every image-format plugin: Qt asks each of them
// whether it reads the file before its own PNG reader does, and loading and linking them takes
// a few tens of milliseconds. The first note window's menu bar reads such a picture; a worker
// loads the plugins while the launch reads the note, and whoever reads a picture first on the
// main thread finds them loaded (or waits for the rest of the same load).
void loadImageFormatsBehind()
{
    QThreadPool::globalInstance()->start([] {
        QBuffer nothing;
        nothing.open(QIODevice::ReadOnly);
        QImageReader(&nothing, "png").canRead();
    });
}

// What has to be in place before the application object is built; passes argc on to it.
int &beforeApplication(int &argc)
{
    SharedGraphicsContext::holdUntilNeeded();
    return argc;
}

} // namespace

AppMain::AppMain(int &argc, char **argv) : QApplication(beforeApplication(argc), argv)
{
    setOrganizationName(QStringLiteral("Quorvane"));
    setOrganizationDomain(QStringLiteral("quorvane.com"));
    setApplicationName(QStringLiteral("Tonequill"));
    setApplicationVersion(QStringLiteral(TONEQUILL_VERSION));
    setDesktopFileName(QStringLiteral("tonequill"));
    // The last window closing is a Quit, so that notes save and stop like on every other quit.
    setQuitOnLastWindowClosed(false);
    installDefaultLoggingRules();
    // Every window's one-button alerts stay out of the keyboard's way while a note records.
    TakeAwareAlert::setTakeTest(&ShellAlerts::takeRuns);
}

AppMain::~AppMain()
{
    stopCloudUpdates();
    // Notes and their windows go before the application object, and the panes' factory after them.
    m_delegate.reset();
    if (m_paneFactory && NotePanes::factory() == m_paneFactory.get())
        NotePanes::setFactory(nullptr);
    PdfHelperProcess::endAll();
}

QStringList AppMain::openedNames(const QStringList &arguments)
{
    QStringList names;
    for (const QString &argument : arguments) {
        if (argument.isEmpty() || argument.startsWith(QLatin1Char('-')))
            continue;
        if (DocumentRouting::isWebAddress(argument))
            names << argument;
        else if (argument.startsWith(QLatin1String("file://"), Qt::CaseInsensitive))
            names << QUrl(argument).toLocalFile();
        else
            names << QFileInfo(argument).absoluteFilePath();
    }
    return names;
}

void AppMain::startReadingAhead(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const QStringList names = openedNames(arguments);
    if (names.size() != 1)
        return;
    NotePrefetch::start(names.first());
}

int AppMain::main(int argc, char **argv)
{
    // Everything up to the event loop delays the first window; the subject list itself comes
    // with the reopening timer, so this figure is what a launch costs before it can show anything.
    QElapsedTimer launch;
    launch.start();
    LaunchTrace::mark("main");
    startReadingAhead(argc, argv);
    int status = 0;
    {
        AppMain app(argc, argv);
        LaunchTrace::mark("application object made");
        if (!app.start())
            return 0;
        qCInfo(lcShell).noquote() << QStringLiteral("launch work before the event loop: %1 ms")
                                         .arg(QLocale::c().toString(double(launch.nsecsElapsed()) / 1e6, 'f', 2));
        LaunchTrace::mark("event loop");
        status = app.exec();
        // Saves are durable once their journals are synced; the new note files still being made
        // from them are put in place before the process ends, so the notes need no replay at the
        // next launch or open.
        DeferredFileWrites::waitForAll();
    }
    // The caller ends the process without the libraries' teardown (see ProcessEnd.h): what the
    // notes closing with the application started is finished here, and the defaults changed since
    // the event loop last wrote them are written.
    DeferredFileWrites::waitForAll();
    UserDefaults::standard().synchronize();
    return status;
}

bool AppMain::start()
{
    const QStringList names = openedNames(arguments().mid(1));
    m_firstPaint = new FirstPaint(this);
    if (WindowSizeHints::neededOn(platformName()))
        new WindowSizeHints(this);

    m_instance = std::make_unique<SingleInstance>();
    // Later launches are answered from the moment this one serves; what they hand over waits
    // until the delegate can open it.
    connect(m_instance.get(), &SingleInstance::itemsReceived, this, &AppMain::openHandedOver);
    switch (m_instance->start(names)) {
    case SingleInstance::Role::HandedOver:
        qCInfo(lcShell) << "handed over to the running instance:" << names.size() << "items";
        return false;
    case SingleInstance::Role::Unanswered:
        // A second application over the same working folders would do more harm than a launch
        // that ends.
        qCWarning(lcShell) << "the running Tonequill did not answer; this launch ends";
        return false;
    case SingleInstance::Role::Serving:
    case SingleInstance::Role::Alone:
        break;
    }
    loadImageFormatsBehind();
    // The names above are absolute by now. A file panel given no folder opens in the working
    // folder, which is wherever the program happened to be started (a build folder, "/"): the
    // user's home instead.
    if (!QDir::setCurrent(QDir::homePath()))
        qCWarning(lcShell) << "could not change to the home folder" << QDir::homePath();

    // The container folder is Syncthing's when the user's Syncthing shares it; otherwise it stays
    // a plain folder that any sync tool may keep in step.
    SyncthingCloudBackend::installForUserContainer();
    // Notes make their side panes through the application's factory.
    m_paneFactory = std::make_unique<PaneFactory>();
    registerVideoPanes(*m_paneFactory);
    WebFeatures::registerPanes(*m_paneFactory);
    NotePanes::setFactory(m_paneFactory.get());
    // ePub books imported into notes are converted to PDF.
    WebFeatures::registerBookConverter();
    // When the engine is first about to start, the shared graphics context is made, then the web
    // module that holds the engine is loaded (its libraries are not mapped before).
    WebEngineStartup::setBeforeStart([](QString *errorText) {
        SharedGraphicsContext::make();
        return WebModule::table(errorText) != nullptr;
    });
    // A PDF helper waits, started, so that the first book opened does not wait for one; its
    // start would only compete with the first window.
    m_firstPaint->runAfter(&PdfHelperProcess::prepareSpare);
    // Note windows show the cloud badge for notes saved in the shared cloud folder.
    NoteTopBar::setCloudPathTest([](const QString &path) { return iCloudManager::isICloudPath(path); });
    // The container's browser, save panel and download windows, for whoever asks below.
    m_cloudWindows = std::make_unique<CloudWindows>();
    m_delegate = std::make_unique<AppDelegate>();
    AppDelegate *delegate = m_delegate.get();
    connect(this, &QGuiApplication::lastWindowClosed, this, [this] {
        // A note closing with its window brings the subject list back when it was the last; so
        // this is the subject list itself closing with nothing else open, which is a quit.
        QTimer::singleShot(0, this, [this] {
            for (QWidget *window : QApplication::topLevelWidgets())
                if (window->isVisible())
                    return;
            if (!terminate())
                qCInfo(lcShell) << "quit after the last window was cancelled";
        });
    });
    connect(this, &QGuiApplication::commitDataRequest, this, [this](QSessionManager &) { terminate(); });

    delegate->setReleaseNotesShower([] { ReleaseNotes::show(); });
    // The reopening (subject list, last session, working folders) waits until the notes of the
    // command line have painted; with none it starts half a second into the launch.
    delegate->setReopeningScheduler([this](std::function<void()> reopen) {
        QTimer::singleShot(0, this, [this, reopen = std::move(reopen)] {
            if (commandLineWindowShown())
                m_firstPaint->runAfter(reopen);
            else
                QTimer::singleShot(500, this, reopen);
        });
    });
    // A reopening that shows more windows leaves the command line's notes in front.
    connect(delegate, &AppDelegate::launchFinished, this, [this] {
        m_reopened = true;
        QWidget *front = nullptr;
        for (const QPointer<QWidget> &window : std::as_const(m_commandLineWindows))
            if (window && window->isVisible())
                front = window;
        if (front && QApplication::activeWindow() != front) {
            front->raise();
            front->activateWindow();
        }
    });
    delegate->applicationWillFinishLaunching();
    makeMainMenu();
    delegate->applicationDidFinishLaunching();
    LaunchTrace::mark("delegate ready");
    // The reminders ask the session bus, which may have to be started first.
    m_firstPaint->runAfter([this] { startReminders(); });
    m_firstPaint->runAfter(&finishInterruptedSavesBehind);
    startCloudUpdates();
    SingleInstance::openItems(
        names, [delegate](const QString &name) { delegate->applicationOpenFile(name); },
        ShellServices::standard().runAlert);
    if (KVQDocumentController *controller = delegate->documentController())
        for (Document *document : controller->documents())
            if (QWidget *window = controller->windowForDocument(document))
                m_commandLineWindows << window;
    // A note of the command line that did not get to its load (refused, handed on) lets go of
    // the property list read for it.
    NotePrefetch::discard();
    LaunchTrace::mark("command line opened");
    m_launched = true;
    for (const QStringList &items : std::exchange(m_handedOverEarly, {}))
        openHandedOver(items);

    // For smoke runs: quit after the given number of milliseconds.
    const int quitAfter = qEnvironmentVariableIntValue("TONEQUILL_QUIT_AFTER_MS");
    if (quitAfter > 0)
        QTimer::singleShot(quitAfter, this, [this] {
            if (!terminate())
                QApplication::exit(0);
        });
    return true;
}

bool AppMain::commandLineWindowShown() const
{
    for (const QPointer<QWidget> &window : m_commandLineWindows)
        if (window && window->isVisible())
            return true;
    return false;
}

void AppMain::openHandedOver(const QStringList &items)
{
    if (!m_launched) {
        m_handedOverEarly << items;
        return;
    }
    AppDelegate *delegate = m_delegate.get();
    if (items.isEmpty())
        delegate->showClassList();
    SingleInstance::openItems(
        items, [delegate](const QString &item) { delegate->applicationOpenFile(item); },
        ShellServices::standard().runAlert);
}

void AppMain::startReminders()
{
    // Reminders ring while the program runs; a click shows the item on its subject's timeline.
    auto *reminders = new ReminderNotifier({}, nullptr, QDBusConnection::sessionBus(), m_delegate.get());
    reminders->setSubjectFolders([] {
        QStringList folders;
        for (const SubjectRecord &record : ClassList::theClassList().classes())
            folders << record.path;
        return folders;
    });
    AppDelegate *delegate = m_delegate.get();
    connect(reminders, &ReminderNotifier::itemActivated, delegate, [delegate](const QString &item) {
        delegate->showClassList();
        ClassListWindow::theClassListWindow().showItem(item);
    });
    reminders->start();
}

void AppMain::startCloudUpdates()
{
    m_cloudArchiver = std::make_unique<CloudNoteArchiver>();
    m_cloudUpdates = std::make_unique<ClassListCloudUpdates>();
    iCloudManager &manager = iCloudManager::theManager();
    manager.setArchiver(m_cloudArchiver.get());
    manager.setUpdateTarget(m_cloudUpdates.get());
    manager.startUpdateLoop();
}

void AppMain::stopCloudUpdates()
{
    if (!m_cloudUpdates)
        return;
    iCloudManager &manager = iCloudManager::theManager();
    // The loop hands its news over without waiting for this thread, so this wait is short.
    manager.stopUpdateLoop();
    manager.setUpdateTarget(nullptr);
    manager.setArchiver(nullptr);
    m_cloudUpdates.reset();
    m_cloudArchiver.reset();
}

void AppMain::makeMainMenu()
{
    const QString historyPath = UserFolders::webHistoryPath();
    m_webHistory = std::make_unique<WebHistory>();
    if (!historyPath.isEmpty())
        m_webHistory->loadFromFile(historyPath); // a missing or damaged file leaves it empty
    m_mainMenu = std::make_unique<MainMenu>(UserDefaults::standard(), m_webHistory.get(), historyPath);
    MainMenu *menu = m_mainMenu.get();
    // After the front note: the commands of its window's parts, the delegate, the File commands
    // that need the shell, this object, then the Help menu's notices (a note's own form of a Help
    // command goes first).
    auto *windowCommands = new NoteWindowCommands(menu->router(), menu);
    auto *fileCommands = new NoteMenuCommands(menu->router(), m_delegate.get(), menu);
    auto *notices =
        new NoticeActions(UserDefaults::standard(), ShellServices::standard(), Upgrader::upgrader(), menu);
    menu->setAppResponders({windowCommands, m_delegate.get(), fileCommands, this, notices});
    BookmarkEditors::registerWithMenu(*menu, UserDefaults::standard());
    KVQDocumentController *controller = m_delegate->documentController();
    controller->setMenuHost(menu);
    // A note window is shown to come to the front: its bar carries its own note's kind menus from
    // its first picture, rather than those of the window in front until then.
    connect(controller, &KVQDocumentController::noteWindowMade, menu, [menu](KVQNote *note, QWidget *window) {
        if (auto *main = qobject_cast<QMainWindow *>(window))
            menu->fillMenuBarChoosingKindMenus(main->menuBar(), [note] {
                if (note)
                    note->windowDidBecomeMain();
            });
    });
    // The front note is the one whose window is active.
    connect(this, &QApplication::focusChanged, menu, [menu](QWidget *, QWidget *now) {
        if (auto *noteWindow = qobject_cast<KVQNoteWindow *>(now ? now->window() : nullptr))
            menu->setFrontNote(noteWindow, noteWindow->note());
    });
    // The subject list, made when the reopening starts, has no front note; it carries the main
    // menu like every note window, so New Note, Open, Quit and Help are there with no note open.
    m_delegate->setSubjectListShower([this, menu, controller] {
        static bool wired = false;
        ClassListWindow &list = ClassListWindow::theClassListWindow();
        if (!wired) {
            wired = true;
            menu->fillMenuBar(list.menuBar());
            if (list.classList())
                list.classList()->setDocumentFactory(controller);
            connect(&list, &ClassListWindow::classListBecameMain, menu, [menu] {
                menu->setFrontNote(nullptr, nullptr);
                menu->classListBecameMain();
            });
            // Shown at launch behind the notes of the command line, without taking the keys
            // from them; the menus stay the front note's until the list is made main.
            QWidget *window = list.window();
            if (!m_reopened && commandLineWindowShown()) {
                window->setAttribute(Qt::WA_ShowWithoutActivating);
                window->winId(); // a native window to stack before it is shown
                window->lower();
                window->show();
                // Kept where it is, only fitted into the screen: it does not step aside from the
                // notes as a new window does, since a window moved while the window manager is
                // still framing it, behind another, was never told to draw itself under openbox
                // (it stayed black).
                WindowPlacement::setGeometryOnScreen(window, window->geometry());
                window->setAttribute(Qt::WA_ShowWithoutActivating, false);
                return;
            }
            menu->classListBecameMain();
            list.show();
            WindowPlacement::placeOnScreen(window);
        }
        list.show();
    });
}

bool AppMain::terminate()
{
    if (m_terminating)
        return true;
    // A quit held for video takes is under way: it is asked again once their files are complete.
    if (m_delegate && !m_delegate->terminate([this] { terminate(); }))
        return m_delegate->isQuitWaitingForTakes();
    m_terminating = true;
    // A launch from now on starts an application of its own instead of handing its files to
    // one that is going away.
    m_instance.reset();
    stopCloudUpdates();
    if (m_webHistory) {
        QString error;
        if (!m_webHistory->saveToFile(UserFolders::webHistoryPath(), &error))
            qCWarning(lcShell) << "web history not saved" << error;
    }
    // Every document has agreed: leave every event loop, a modal alert's included (quit() would
    // give way to an open dialog).
    QCoreApplication::exit(0);
    return true;
}

void AppMain::setSeekOffset(QAction *item)
{
    if (item)
        setSeekOffsetTitle(item->text().remove(QLatin1Char('&')));
}

void AppMain::setSeekOffsetTitle(const QString &title)
{
    bool ok = false;
    const float offset = title.trimmed().toFloat(&ok);
    if (ok)
        UserDefaults::standard().setDoubleForKey(offset, QStringLiteral("seekOffset"));
}

void AppMain::noiseReduction()
{
    UserDefaults &defaults = UserDefaults::standard();
    const QString key = QStringLiteral("NoiseReductionPreference");
    defaults.setBoolForKey(!defaults.boolForKey(key), key);
    if (!m_delegate || !m_delegate->documentController())
        return;
    for (Document *document : m_delegate->documentController()->documents())
        if (auto *note = qobject_cast<MyDocument *>(document))
            note->audio().updateNoiseReduction();
}

void AppMain::showIcloud()
{
    if (!iCloudManager::iCloudEnabled()) {
        SharedFolderHelp::explainNotEnabled();
        return;
    }
    if (CloudWindowServices *windows = CloudWindowServices::current())
        windows->showBrowser();
}

void AppMain::attemptToDownloadSpecific()
{
    if (!iCloudManager::iCloudEnabled()) {
        showIcloud(); // says the Shared Folder is not enabled
        return;
    }
    QString name = UserDefaults::standard().stringForKey(QStringLiteral("DiagnosticDownloadNote"));
    if (name.isEmpty())
        name = QStringLiteral("Untitled.tonequill");
    if (CloudWindowServices *windows = CloudWindowServices::current())
        windows->tryToDownloadSpecificNote(name);
}

bool AppMain::validateMenuItem(QAction *item)
{
    if (!item)
        return true;
    const QString command = item->objectName();
    if (command == QLatin1String("showIcloud:") || command == QLatin1String("attemptToDownloadSpecific:")) {
        if (!OffersSharedFolderWindows()) {
            for (QObject *owner : item->associatedObjects())
                if (auto *menu = qobject_cast<QMenu *>(owner))
                    menu->removeAction(item);
            return false;
        }
        return true;
    }
    if (command == QLatin1String("noiseReduction:")) {
        item->setCheckable(true);
        item->setChecked(UserDefaults::standard().boolForKey(QStringLiteral("NoiseReductionPreference")));
        return true;
    }
    if (command == QLatin1String("setSeekOffset:")) {
        bool ok = false;
        const float title = item->text().remove(QLatin1Char('&')).trimmed().toFloat(&ok);
        const float stored = float(UserDefaults::standard().doubleForKey(QStringLiteral("seekOffset")));
        item->setCheckable(true);
        item->setChecked(ok && stored == title);
        return true;
    }
    return true;
}
