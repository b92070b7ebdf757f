// Two machines kept in step by Syncthing: two Syncthing daemons on loopback (private homes, no
// discovery, relays, NAT, usage reports or upgrades) share one container folder between two
// launches of the application, each with its own per-user folders. A note saved into a shared
// subject on one machine opens on the other with its text and recording; both machines change it
// while the link is down, and afterwards both versions are there and the user sees them side by side.
// Run on its own: ctest -R TwoMachinesSyncthing. Skipped when the `syncthing` program is missing.
#include "AppDriver.h"
#include "AppTestSupport.h"
#include "ModalWatcher.h"

#include "AudioBarsController.h"
#include "AudioControls.h"
#include "ClassList.h"
#include "ClassProj.h"
#include "ClassTableView.h"
#include "CloudBackend.h"
#include "NoteAudio.h"
#include "NoteButton.h"
#include "NotePage.h"
#include "RecordingControls.h"
#include "SpellCheckedTextView.h"
#include "SyncthingCloudBackend.h"
#include "SyncthingConfig.h"
#include "SyncthingRest.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSettings>
#include <QTcpServer>
#include <QTextCursor>

using namespace acceptance;

namespace {

const QString kFolderId = QStringLiteral("tonequill-container");
const QString kNoteName = QStringLiteral("Photosynthesis");
const QString kTyped = QStringLiteral("Light makes sugar.");

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// One machine: its private folders (home, settings, per-user data, Syncthing's home under the
// state folder, where the application looks for it), its container folder and its Syncthing.
class Machine
{
public:
    explicit Machine(QString name) : m_name(std::move(name)) {}
    ~Machine()
    {
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            if (!m_daemon.waitForFinished(5000)) {
                m_daemon.kill();
                m_daemon.waitForFinished(2000);
            }
        }
        if (!m_root.isEmpty())
            QDir(m_root).removeRecursively();
    }

    QString name() const { return m_name; }
    QString root() const { return m_root; }
    QString container() const { return m_root + QStringLiteral("/shared"); }
    QString syncthingHome() const { return m_root + QStringLiteral("/state/syncthing"); }
    QString id() const { return m_id; }
    quint16 listenPort() const { return m_listenPort; }
    const SyncthingRest &rest() const { return m_rest; }
    QString log() const { return m_output; }

    // Folders, the container named in the user defaults, and a running, configured Syncthing.
    bool start(QString *why)
    {
        m_root = AppTest::makePrivateRoot();
        if (m_root.isEmpty())
            return fail(why, QStringLiteral("no private folder"));
        AppTest::privateEnvironment(m_root);
        QDir().mkpath(container());
        {
            QSettings defaults(m_root + QStringLiteral("/config/Quorvane/Tonequill.ini"),
                               QSettings::IniFormat);
            defaults.setValue(QString::fromLatin1(CloudBackend::ContainerFolderKey), container());
        }
        QProcess generate;
        generate.setProcessChannelMode(QProcess::MergedChannels);
        generate.start(QStringLiteral("syncthing"),
                       {QStringLiteral("generate"), QStringLiteral("--home=") + syncthingHome(),
                        QStringLiteral("--no-default-folder"), QStringLiteral("--skip-port-probing")});
        if (!generate.waitForFinished(30000) || generate.exitCode() != 0)
            return fail(why, QStringLiteral("syncthing generate failed: ") +
                                 QString::fromLocal8Bit(generate.readAll()));
        // The key is read the way the application reads it.
        const std::optional<SyncthingConfig> config =
            SyncthingConfig::read(syncthingHome() + QStringLiteral("/config.xml"));
        if (!config)
            return fail(why, QStringLiteral("no configuration was generated"));

        const quint16 guiPort = freePort();
        m_listenPort = freePort();
        const QString address = QStringLiteral("127.0.0.1:%1").arg(guiPort);
        // The machine speaks to nobody but the other one, from its first start: a daemon that
        // is reconfigured through its interface restarts that interface and drops the answer.
        if (!configure(address, why))
            return false;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const QString &entry : AppTest::privateEnvironment(m_root)) {
            const qsizetype eq = entry.indexOf(QLatin1Char('='));
            environment.insert(entry.left(eq), entry.mid(eq + 1));
        }
        environment.insert(QStringLiteral("STNOUPGRADE"), QStringLiteral("1"));
        environment.insert(QStringLiteral("STNODEFAULTFOLDER"), QStringLiteral("1"));
        environment.insert(QStringLiteral("STNORESTART"), QStringLiteral("1"));
        m_daemon.setProcessEnvironment(environment);
        m_daemon.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&m_daemon, &QProcess::readyRead,
                         [this] { m_output += QString::fromLocal8Bit(m_daemon.readAll()); });
        m_rest = SyncthingRest(address, config->apiKey);
        if (!launch(address, why))
            return false;
        m_id = QJsonDocument::fromJson(*m_rest.get(QStringLiteral("/rest/system/status")))
                   .object()
                   .value("myID")
                   .toString();
        return !m_id.isEmpty() || fail(why, QStringLiteral("syncthing did not say its device ID"));
    }

    // Writes the interface address, the options and this machine's name into the generated
    // configuration file, where the application also finds them.
    bool configure(const QString &address, QString *why)
    {
        QFile file(syncthingHome() + QStringLiteral("/config.xml"));
        if (!file.open(QIODevice::ReadOnly))
            return fail(why, QStringLiteral("no configuration file"));
        QString text = QString::fromUtf8(file.readAll());
        file.close();
        const QList<std::pair<QString, QString>> options{
            {"listenAddress", QStringLiteral("tcp://127.0.0.1:%1").arg(m_listenPort)},
            {"globalAnnounceEnabled", "false"},
            {"localAnnounceEnabled", "false"},
            {"relaysEnabled", "false"},
            {"natEnabled", "false"},
            {"urAccepted", "-1"},
            {"autoUpgradeIntervalH", "0"},
            {"crashReportingEnabled", "false"},
            {"startBrowser", "false"},
            {"reconnectionIntervalS", "1"}};
        for (const auto &[tag, value] : options) {
            const QString element = QStringLiteral("<%1>%2</%1>").arg(tag, value);
            const QRegularExpression existing(QStringLiteral("<%1>[^<]*</%1>").arg(tag));
            if (text.contains(existing))
                text.replace(existing, element);
            else
                text.replace(QStringLiteral("</options>"), element + QStringLiteral("</options>"));
        }
        const QRegularExpression gui(QStringLiteral("(<gui[^>]*>\\s*<address>)[^<]*(</address>)"));
        const QRegularExpression device(QStringLiteral("(<device id=\"[^\"]+\" name=\")[^\"]*(\")"));
        if (!text.contains(gui) || !text.contains(device))
            return fail(why, QStringLiteral("the generated configuration has no interface or device"));
        text.replace(gui, QStringLiteral("\\1") + address + QStringLiteral("\\2"));
        text.replace(device, QStringLiteral("\\1") + m_name + QStringLiteral("\\2"));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text.toUtf8()) < 0)
            return fail(why, QStringLiteral("the configuration file could not be written"));
        return true;
    }

    // Starts the daemon (it restarts only when we start it) and waits for its interface.
    bool launch(const QString &address, QString *why)
    {
        m_daemon.start(QStringLiteral("syncthing"),
                       {QStringLiteral("serve"), QStringLiteral("--home=") + syncthingHome(),
                        QStringLiteral("--no-browser"), QStringLiteral("--no-restart"),
                        QStringLiteral("--gui-address=http://") + address});
        if (!m_daemon.waitForStarted(10000))
            return fail(why, QStringLiteral("syncthing did not start"));
        if (!waitFor([this] { return m_rest.get(QStringLiteral("/rest/system/status"), 500).has_value(); },
                     30000))
            return fail(why, QStringLiteral("syncthing's interface did not come up: ") + m_output);
        return true;
    }

    // Shares the container folder with the other machine.
    bool link(const Machine &other, QString *why)
    {
        const QJsonObject device{
            {"deviceID", other.id()},
            {"name", other.name()},
            {"addresses", QJsonArray{QStringLiteral("tcp://127.0.0.1:%1").arg(other.listenPort())}}};
        const QJsonObject folder{
            {"id", kFolderId},
            {"label", QStringLiteral("Tonequill")},
            {"path", container()},
            {"type", QStringLiteral("sendreceive")},
            {"rescanIntervalS", 2},
            {"fsWatcherEnabled", true},
            {"fsWatcherDelayS", 1},
            {"devices", QJsonArray{QJsonObject{{"deviceID", m_id}}, QJsonObject{{"deviceID", other.id()}}}}};
        return call("POST", QStringLiteral("/rest/config/devices"), json(device), why) &&
               call("POST", QStringLiteral("/rest/config/folders"), json(folder), why);
    }

    bool connectedTo(const Machine &other) const
    {
        const auto body = m_rest.get(QStringLiteral("/rest/system/connections"), 1000);
        return body && QJsonDocument::fromJson(*body)
                           .object()
                           .value("connections")
                           .toObject()
                           .value(other.id())
                           .toObject()
                           .value("connected")
                           .toBool();
    }

    bool call(const QByteArray &method, const QString &path, const QByteArray &body = {},
              QString *why = nullptr) const
    {
        // Syncthing restarts its interface after some changes: a refused connection is tried again.
        QString reason;
        bool done = false;
        waitFor(
            [&] {
                reason.clear();
                done = m_rest.request(method, path, body, 10000, &reason).has_value();
                return done || !reason.startsWith(QLatin1String("no connection"));
            },
            10000);
        if (done)
            return true;
        return fail(why,
                    QString::fromLatin1(method) + QLatin1Char(' ') + path + QStringLiteral(": ") + reason);
    }

    bool scan() const { return call("POST", QStringLiteral("/rest/db/scan?folder=") + kFolderId); }
    bool setLinked(const Machine &other, bool linked) const
    {
        return call("POST", (linked ? QStringLiteral("/rest/system/resume?device=")
                                    : QStringLiteral("/rest/system/pause?device=")) +
                                other.id());
    }
    QString status() const
    {
        const auto status = m_rest.get(QStringLiteral("/rest/db/status?folder=") + kFolderId, 1000);
        return status ? QString::fromUtf8(*status) : QStringLiteral("(no answer)");
    }

    bool idle() const
    {
        const auto status = m_rest.get(QStringLiteral("/rest/db/status?folder=") + kFolderId, 1000);
        if (!status)
            return false;
        const QJsonObject object = QJsonDocument::fromJson(*status).object();
        return object.value("state").toString() == QLatin1String("idle") &&
               object.value("needFiles").toInt() == 0;
    }

    // Every file of the container but Syncthing's own, with a digest of its contents.
    QMap<QString, QByteArray> files() const
    {
        QMap<QString, QByteArray> found;
        QDirIterator it(container(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString relative = QDir(container()).relativeFilePath(path);
            if (relative.startsWith(QLatin1String(".stfolder")) ||
                relative.contains(QLatin1String(".syncthing.")))
                continue;
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                found.insert(relative, QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1));
        }
        return found;
    }

    // Runs one step of this test as a launch of the application on this machine's folders.
    bool run(const QString &step, const QStringList &environment, QString *output) const
    {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(AppTest::RootVariable), m_root);
        env.insert(QStringLiteral("TQ_ACCEPTANCE_CHILD"), QStringLiteral("1"));
        for (const QString &entry : environment) {
            const qsizetype eq = entry.indexOf(QLatin1Char('='));
            env.insert(entry.left(eq), entry.mid(eq + 1));
        }
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=TwoMachinesSyncthingTest.DISABLED_") + step,
                     QStringLiteral("--gtest_also_run_disabled_tests")});
        const bool finished = child.waitForStarted(10000) &&
                              waitFor([&child] { return child.state() == QProcess::NotRunning; }, 120000);
        *output = QString::fromLocal8Bit(child.readAll());
        return finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    }

private:
    static bool fail(QString *why, const QString &reason)
    {
        if (why)
            *why = reason;
        return false;
    }

    QString m_name;
    QString m_root;
    QString m_id;
    quint16 m_listenPort = 0;
    QProcess m_daemon;
    QString m_output;
    SyncthingRest m_rest;
};

// Both machines are done and hold the same files.
bool inStep(const Machine &a, const Machine &b)
{
    a.scan();
    b.scan();
    if (waitFor([&] { return a.idle() && b.idle() && !a.files().isEmpty() && a.files() == b.files(); },
                60000))
        return true;
    // What differs, for the failure's message.
    const auto list = [](const QMap<QString, QByteArray> &files) {
        QStringList lines;
        for (auto it = files.begin(); it != files.end(); ++it)
            lines << it.key() + QLatin1Char(' ') + QString::fromLatin1(it.value().toHex().left(8));
        return lines.join(QLatin1Char('\n'));
    };
    ADD_FAILURE() << "not in step\nA: " << str(a.status()) << "\nB: " << str(b.status()) << "\nA:\n"
                  << str(list(a.files())) << "\nB:\n"
                  << str(list(b.files()));
    return false;
}

// --- steps that run inside one machine's application ---

// The Syncthing backend is the one main() installed, and its Syncthing answers.
void expectSyncthingBackend()
{
    auto *backend = dynamic_cast<SyncthingCloudBackend *>(&CloudBackend::current());
    ASSERT_NE(backend, nullptr) << "main() did not use Syncthing for the shared container";
    EXPECT_TRUE(waitFor([backend] { return backend->isAnswering(); }, 60000)) << "Syncthing does not answer";
}

QString subjectPath()
{
    return qEnvironmentVariable("TQ_TWO_MACHINES_SUBJECT");
}

// Opens the shared subject's pane from the subject list, as a user does.
ClassProj *openSubjectPane()
{
    ClassList::theClassList().reload();
    ClassListWindow &lists = ClassListWindow::theClassListWindow();
    const int row = ClassList::theClassList().indexOfClassPath(subjectPath());
    EXPECT_GE(row, 0) << "the shared subject is not in the subject list";
    if (row < 0)
        return nullptr;
    ClassTableView *table = lists.classTable();
    if (!waitFor([&] { return table->model()->rowCount() > row; }))
        return nullptr;
    click(table->viewport(), table->visualRect(table->model()->index(row, 0)).center());
    if (!waitFor([&] { return lists.popover() && lists.popover()->isVisible(); }))
        return nullptr;
    return lists.proj();
}

NoteButton *noteButtonNamed(const QString &name)
{
    return acceptance::noteButtonNamed(ClassListWindow::theClassListWindow().popover(), name);
}

void typeAtEnd(KVQNoteWindow *window, const QString &text)
{
    SpellCheckedTextView *view = window->page()->text();
    QTextCursor cursor = view->textCursor();
    cursor.movePosition(QTextCursor::End);
    view->setTextCursor(cursor);
    typeText(view, text);
}

// Ends the launch as a user ends a session: every note window closed, then Quit, so that the next
// launch on this machine starts from the subject list.
void closeNotesAndQuit(const ModalWatcher &watcher)
{
    QString why;
    for (KVQNoteWindow *open : noteWindows()) {
        const QPointer<KVQNoteWindow> window(open);
        EXPECT_TRUE(chooseMenu(window, {"File", "Close"}, &why)) << str(why);
        EXPECT_TRUE(waitFor([&] { return !window || !window->isVisible(); })) << "a note window stayed";
    }
    ASSERT_TRUE(waitFor([] { return subjectListWindow() != nullptr; }));
    ASSERT_TRUE(chooseMenu(subjectListWindow(), {"File", "Quit"}, &why)) << str(why);
    EXPECT_TRUE(watcher.unexpected.isEmpty()) << str(watcher.unexpected.join('\n'));
}

} // namespace

TEST(TwoMachinesSyncthingTest, NoteTravelsAndBothEditsSurviveAConflict)
{
    if (QStandardPaths::findExecutable(QStringLiteral("syncthing")).isEmpty())
        GTEST_SKIP()
            << "the syncthing program is not installed (apt-get install syncthing); two-machine test skipped";

    Machine a(QStringLiteral("Machine A")), b(QStringLiteral("Machine B"));
    QString why;
    ASSERT_TRUE(a.start(&why)) << str(why);
    ASSERT_TRUE(b.start(&why)) << str(why);
    ASSERT_TRUE(a.link(b, &why)) << str(why);
    ASSERT_TRUE(b.link(a, &why)) << str(why);
    ASSERT_TRUE(waitFor([&] { return a.connectedTo(b) && b.connectedTo(a); }, 90000))
        << "the daemons did not connect\n"
        << str(a.log()) << str(b.log());

    const QString subject = QStringLiteral("Biology.syllabind");
    QString output;
    // Machine A records a note and saves it into a shared subject.
    ASSERT_TRUE(a.run(
        QStringLiteral("SaveNoteIntoSharedSubject"),
        {QStringLiteral("TQ_TWO_MACHINES_SUBJECT=") + a.container() + QLatin1Char('/') + subject}, &output))
        << str(output);
    ASSERT_TRUE(inStep(a, b)) << "the note did not reach machine B";
    const QString noteB = b.container() + QLatin1Char('/') + subject + QLatin1Char('/') + kNoteName +
                          QStringLiteral(".tonequill");
    ASSERT_TRUE(QFile::exists(noteB));

    // Machine B finds it in the subject's timeline and opens it whole.
    const QString subjectB =
        QStringLiteral("TQ_TWO_MACHINES_SUBJECT=") + b.container() + QLatin1Char('/') + subject;
    ASSERT_TRUE(b.run(QStringLiteral("OpenNoteFromTimeline"), {subjectB}, &output)) << str(output);

    // The link goes down; each machine adds a line of its own to the note.
    ASSERT_TRUE(a.setLinked(b, false) && b.setLinked(a, false));
    ASSERT_TRUE(waitFor([&] { return !a.connectedTo(b) && !b.connectedTo(a); }, 60000));
    const QString noteA = a.container() + QLatin1Char('/') + subject + QLatin1Char('/') + kNoteName +
                          QStringLiteral(".tonequill");
    ASSERT_TRUE(a.run(QStringLiteral("EditNote"),
                      {QStringLiteral("TQ_TWO_MACHINES_NOTE=") + noteA,
                       QStringLiteral("TQ_TWO_MACHINES_LINE= Written on A.")},
                      &output))
        << str(output);
    ASSERT_TRUE(b.run(QStringLiteral("EditNote"),
                      {QStringLiteral("TQ_TWO_MACHINES_NOTE=") + noteB,
                       QStringLiteral("TQ_TWO_MACHINES_LINE= Written on B.")},
                      &output))
        << str(output);

    // The link comes back: Syncthing keeps one version as the note and the other beside it.
    ASSERT_TRUE(a.setLinked(b, true) && b.setLinked(a, true));
    ASSERT_TRUE(waitFor([&] { return a.connectedTo(b) && b.connectedTo(a); }, 90000));
    ASSERT_TRUE(waitFor(
        [&] {
            if (!inStep(a, b))
                return false;
            for (const QString &name : b.files().keys())
                if (name.contains(QLatin1String(".sync-conflict-")))
                    return true;
            return false;
        },
        60000))
        << "no conflict copy came";

    // On machine B the user opens the note and sees both versions.
    ASSERT_TRUE(b.run(QStringLiteral("ConflictShowsBothVersions"), {subjectB}, &output)) << str(output);
    // The other version now has a name of its own on both machines; nothing was lost.
    ASSERT_TRUE(inStep(a, b));
    const QStringList names = b.files().keys();
    EXPECT_EQ(names.filter(QStringLiteral(".sync-conflict-")), QStringList()) << str(names.join(", "));
    EXPECT_EQ(names.filter(QStringLiteral(".tonequill")).size(), 2) << str(names.join(", "));
}

TEST(TwoMachinesSyncthingTest, DISABLED_SaveNoteIntoSharedSubject)
{
    expectSyncthingBackend();
    ModalWatcher watcher;
    ASSERT_TRUE(waitFor([] { return subjectListWindow() != nullptr; }));
    QString error, made;
    ASSERT_TRUE(ClassList::theClassList().createAClassImageIniCloud(
        QStringLiteral("Biology"), QStringLiteral("Class.png"), 1, &error, &made))
        << str(error);
    ASSERT_EQ(made, subjectPath());
    ClassProj *pane = openSubjectPane();
    ASSERT_NE(pane, nullptr) << "no subject pane";

    // New Note → Record Audio; record while typing; stop; save into the subject.
    click(findButton(ClassListWindow::theClassListWindow().popover(), QStringLiteral("New Note")));
    QWidget *record = nullptr;
    ASSERT_TRUE(waitFor([&] {
        for (QWidget *window : visibleWindows())
            for (DocumentButton *button : window->findChildren<DocumentButton *>())
                if (button->isVisible() && button->title() == QStringLiteral("Record Audio"))
                    record = button;
        return record != nullptr;
    })) << "no new-note picker";
    click(record);
    KVQNoteWindow *window = waitForNoteWindow(1);
    ASSERT_NE(window, nullptr);
    AudioBarsController *bars = window->bars();
    click(bars->audio()->findChild<QWidget *>(QStringLiteral("recordSimple")));
    ASSERT_TRUE(waitFor([&] { return bars->isRecording(); }));
    typeText(window->page()->text(), kTyped);
    // A take long enough to be heard.
    ASSERT_TRUE(waitFor([&] { return bars->recorder()->recordTime() > 1.6f; }));
    click(bars->recorder()->findChild<QWidget *>(QStringLiteral("recordSimple")));
    ASSERT_TRUE(waitFor([&] { return !bars->isRecording() && bars->totalDuration() > 1.5f; }));
    watcher.expect(QStringLiteral("save to subject"), ModalWatcher::titled(QStringLiteral("Save to Subject")),
                   ModalWatcher::typeAndPress(kNoteName, QStringLiteral("Save")));
    QString why;
    ASSERT_TRUE(chooseMenu(window, {"File", "Save"}, &why)) << str(why);
    const QString saved = subjectPath() + QLatin1Char('/') + kNoteName + QStringLiteral(".tonequill");
    ASSERT_TRUE(waitFor([&] { return QFile::exists(saved) && !window->note()->isDocumentEdited(); }, 60000))
        << str(watcher.unexpected.join('\n'));
    closeNotesAndQuit(watcher);
}

TEST(TwoMachinesSyncthingTest, DISABLED_OpenNoteFromTimeline)
{
    expectSyncthingBackend();
    ModalWatcher watcher;
    ASSERT_TRUE(waitFor([] { return subjectListWindow() != nullptr; }));
    ASSERT_NE(openSubjectPane(), nullptr);
    NoteButton *button = nullptr;
    // A note that Syncthing still counts as arriving joins the timeline once it is whole.
    ASSERT_TRUE(waitFor([&] { return (button = noteButtonNamed(kNoteName)) != nullptr; }, 60000))
        << "the note from machine A is not on the timeline";
    click(button);
    KVQNoteWindow *window = waitForNoteWindow(1);
    ASSERT_NE(window, nullptr) << "the note did not open";
    EXPECT_EQ(window->note()->plainText().trimmed(), kTyped);
    ASSERT_TRUE(waitFor([&] { return window->bars()->totalDuration() > 1.5f; }))
        << "the recording did not come along";
    EXPECT_EQ(window->note()->audio().audioFullPaths().size(), 1);
    closeNotesAndQuit(watcher);
}

TEST(TwoMachinesSyncthingTest, DISABLED_EditNote)
{
    expectSyncthingBackend();
    ModalWatcher watcher;
    const QString note = qEnvironmentVariable("TQ_TWO_MACHINES_NOTE");
    ASSERT_TRUE(AppTest::delegate()->applicationOpenFile(note));
    KVQNoteWindow *window = waitForNoteWindow(1);
    ASSERT_NE(window, nullptr);
    typeAtEnd(window, qEnvironmentVariable("TQ_TWO_MACHINES_LINE"));
    QString why;
    ASSERT_TRUE(chooseMenu(window, {"File", "Save"}, &why)) << str(why);
    ASSERT_TRUE(waitFor([&] { return !window->note()->isDocumentEdited(); }, 60000));
    closeNotesAndQuit(watcher);
}

TEST(TwoMachinesSyncthingTest, DISABLED_ConflictShowsBothVersions)
{
    expectSyncthingBackend();
    ModalWatcher watcher;
    ASSERT_TRUE(waitFor([] { return subjectListWindow() != nullptr; }));
    ASSERT_NE(openSubjectPane(), nullptr);
    const QRegularExpression titled(
        QStringLiteral("^Photosynthesis \\(Machine [AB], \\d{4}-\\d\\d-\\d\\d \\d\\d\\.\\d\\d\\)$"));
    // The timeline lists the other machine's version under the name it opens with.
    ASSERT_TRUE(waitFor(
        [&] {
            const QWidget *popover = ClassListWindow::theClassListWindow().popover();
            for (NoteButton *other : popover ? popover->findChildren<NoteButton *>() : QList<NoteButton *>())
                if (titled.match(other->displayName()).hasMatch())
                    return true;
            return false;
        },
        60000))
        << "the other version is not listed by machine and date";
    NoteButton *button = nullptr;
    ASSERT_TRUE(waitFor([&] { return (button = noteButtonNamed(kNoteName)) != nullptr; }, 60000));
    click(button);
    // The note and the other machine's version, each in a window of its own.
    ASSERT_TRUE(waitFor([] { return noteWindows().size() == 2; })) << "the other version was not shown";
    QStringList titles, texts;
    for (KVQNoteWindow *window : noteWindows()) {
        titles << window->windowTitle().remove(QStringLiteral("[*]"));
        texts << window->note()->plainText();
        EXPECT_TRUE(waitFor([&] { return window->bars()->totalDuration() > 1.5f; }))
            << "a version lost its recording";
    }
    EXPECT_TRUE(titles.contains(kNoteName)) << str(titles.join(" | "));
    const QStringList copies = titles.filter(titled);
    EXPECT_EQ(copies.size(), 1) << str(titles.join(" | "));
    // Neither edit is lost.
    EXPECT_EQ(texts.filter(QStringLiteral("Written on A.")).size(), 1) << str(texts.join(" | "));
    EXPECT_EQ(texts.filter(QStringLiteral("Written on B.")).size(), 1) << str(texts.join(" | "));
    for (const QString &text : texts)
        EXPECT_TRUE(text.startsWith(kTyped)) << str(text);
    closeNotesAndQuit(watcher);
}
