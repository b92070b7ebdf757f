// "Make Universal Copy": the note written as a universal note into a new working folder. Works on
// its note's panes and state through the note's public face. Main thread.
#include "NoteUniversalCopy.h"

#include "CharacterStamps.h"
#include "KVQNote.h"
#include "NoteAppServices.h"
#include "NoteAudio.h"
#include "NoteBookPane.h"
#include "NoteImportNames.h"
#include "NoteKind.h"
#include "NoteLog.h"
#include "NotePageInterface.h"
#include "NotePageModel.h"
#include "NotePane.h"
#include "NotePaneRoles.h"
#include "NotePanes.h"
#include "NoteRecord.h"
#include "NoteStorage.h"
#include "NoteTransport.h"
#include "NoteVideoPane.h"
#include "NoteWorkingFolder.h"
#include "PropertyList.h"
#include "RTFCodec.h"
#include "UniversalCopyRecords.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QUuid>

#include <cmath>

using namespace NotePaneRoles;

namespace {

using Source = UniversalCopyRecords::Source;

// Names tried for the new folder before giving up; each taken name moves on by one.
constexpr int kMaxFolderTries = 10000;
// Working folders are flat; anything nested deeper than this is not copied.
constexpr int kMaxCopyDepth = 16;

// Claims a new working folder "Autosave_<n>.tonequill" in temporaryFiles: n starts at the whole
// seconds since 2001 plus the note counter and moves past every name that is taken, so copies
// made within one second differ. Making the folder is what claims it, so two copies never share
// one. Empty when none could be made.
QString claimWorkingFolder(const QString &temporaryFiles)
{
    auto n = qint64(std::trunc(PropertyList::nowSinceReferenceDate() + MyDocument::NoteCounter));
    for (int tries = 0; tries < kMaxFolderTries; ++tries, ++n) {
        const QString path = QStringLiteral("%1/Autosave_%2.tonequill").arg(temporaryFiles).arg(n);
        const QFileInfo info(path);
        if (info.exists() || info.isSymLink())
            continue;
        if (QDir().mkdir(path))
            return path;
        if (!QFileInfo::exists(path)) {
            qCWarning(lcNote) << "working folder for a universal copy not created" << path;
            return {};
        }
    }
    qCWarning(lcNote) << "no free working folder name for a universal copy in" << temporaryFiles;
    return {};
}

// A note's property list in its working folder: the loader takes every file whose name holds
// ".xml" and reads as a property list, so the copy must hold its own list only.
bool isPropertyList(const QFileInfo &entry)
{
    return entry.isFile() && entry.fileName().contains(QLatin1String(".xml")) &&
           NoteRecord::readFile(entry.filePath()).has_value();
}

// Copies the tree at `from` into the folder `to`: symbolic links are left out, nothing at the
// destination is replaced, and every file that could not be copied is named (relative to the
// top folder) in notCopied. At the top, the note's property lists stay behind.
void copyTree(const QString &from, const QString &to, const QString &relative, int depth,
              QStringList &notCopied)
{
    const QFileInfoList entries =
        QDir(from).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        const QString name = relative.isEmpty() ? entry.fileName() : relative + '/' + entry.fileName();
        if (entry.isSymLink() || (depth == 0 && isPropertyList(entry)))
            continue;
        const QString dest = to + '/' + entry.fileName();
        if (entry.isDir()) {
            if (depth + 1 >= kMaxCopyDepth || !(QDir().mkdir(dest) || QFileInfo(dest).isDir())) {
                notCopied << name + '/';
                continue;
            }
            copyTree(entry.filePath(), dest, name, depth + 1, notCopied);
        } else if (!entry.isFile() || QFileInfo::exists(dest) || !QFile::copy(entry.filePath(), dest)) {
            notCopied << name;
        }
    }
}

// A play-list entry or stored video: a URL string, a web address or a plain path.
QUrl videoURL(const QString &entry)
{
    if (entry.startsWith(QLatin1String("http"), Qt::CaseInsensitive))
        return QUrl(entry);
    const QUrl url(entry);
    return url.isLocalFile() ? url : QUrl::fromLocalFile(entry);
}

} // namespace

bool NoteUniversalCopy::canCreateUniversalCopy() const
{
    if (m_note.panes().suv || m_note.fileExtension() == NoteKind::Omfld)
        return false;
    const NoteVideoPane *videoPane = video(m_note.panes().svv);
    return !m_note.audio().isRecording() && !(videoPane && videoPane->isRecording());
}

void NoteUniversalCopy::createUniversalCopy()
{
    if (!canCreateUniversalCopy()) {
        qCInfo(lcNote) << "no universal copy of a universal note or while recording" << m_note.autoSavePath();
        return;
    }
    // The copy takes the recordings along: it is made once they are out of the note file.
    if (m_note.holdUntilRecordingsOut([this] { createUniversalCopy(); }))
        return;
    NoteAppServices *app = m_appServices();
    const auto tell = [app](const QString &message) {
        if (app)
            app->showAlert(message, KVQNote::tr("OK"));
    };
    QString error;
    QStringList notCopied;
    const QString folder = writeUniversalCopy(&error, &notCopied);
    if (folder.isEmpty()) {
        tell(KVQNote::tr("The universal copy could not be made. %1").arg(error));
        return;
    }
    if (!app || !app->applicationOpenFile(folder))
        qCWarning(lcNote) << "universal copy not opened; it stays in" << folder;
    if (!notCopied.isEmpty())
        tell(KVQNote::tr("The universal copy was made without these files of the note, which could not be "
                         "copied:\n\n%1")
                 .arg(notCopied.join('\n')));
}

QString NoteUniversalCopy::writeUniversalCopy(QString *errorText, QStringList *notCopied)
{
    // Only reached with the recordings out (createUniversalCopy holds until then); a direct
    // caller waits for them.
    m_note.awaitRecordings();
    QStringList missing;
    const auto fail = [errorText](const QString &reason) {
        if (errorText)
            *errorText = reason;
        return QString();
    };
    const QString source = m_note.autoSavePath();
    if (source.isEmpty() || !QFileInfo(source).isDir())
        return fail(KVQNote::tr("The note has no working folder to copy."));

    // 1. A new working folder with the note's files. The property list is written below; nothing
    // is ever written into the note's own folder.
    qCInfo(lcNote) << "Starting basic setup for conversion";
    const QString folder = claimWorkingFolder(m_note.storage().tmpDirectory());
    if (folder.isEmpty())
        return fail(
            KVQNote::tr("No new folder could be made in \"%1\".").arg(m_note.storage().tmpDirectory()));
    const auto discard = [&](const QString &reason) {
        NoteWorkingFolder().deleteWorkingFolder(folder);
        return fail(reason);
    };
    copyTree(source, folder, QString(), 0, missing);

    // A file the note names from outside its folder is copied in beside the others; the copy
    // names it by the name it has there. A file that is not there at all is named all the same.
    const QString canonicalSource = NoteWorkingFolder::canonicalOrAbsolute(source);
    NoteWorkingFolder gathering;
    gathering.setPath(folder);
    const auto bring = [&](const QString &path) -> QString {
        if (path.isEmpty())
            return {};
        const QFileInfo info(path);
        if (NoteWorkingFolder::canonicalOrAbsolute(info.absolutePath()) == canonicalSource || !info.isFile())
            return info.fileName();
        QString error;
        const QString placed = gathering.gatherFile(path, folder, true, &error);
        if (!error.isEmpty()) {
            qCWarning(lcNote).noquote() << error;
            missing << path;
        }
        return QFileInfo(placed).fileName();
    };

    // 2. What the note's pane showed becomes the universal pane's first tab, and each character's
    // time the record of its place in that pane.
    const NotePanes &panes = m_note.panes();
    QVariantMap d = m_note.dict();
    Source kind = Source::Recording;
    QVariantMap pane;
    if (panes.svv || (!panes.spv && !panes.swv && !d.contains("PDFBookFile") &&
                      (d.contains("videoPlayList") || d.contains("videoFile")))) {
        kind = Source::Document;
        const QVariantList list =
            video(panes.svv) ? video(panes.svv)->playList() : d.value("videoPlayList").toList();
        QString entry;
        for (const QVariant &v : list) {
            if (!v.toString().isEmpty()) {
                entry = v.toString();
                break;
            }
        }
        if (entry.isEmpty())
            entry = d.value("videoFile").toString();
        const QUrl url = videoURL(entry);
        if (entry.isEmpty()) {
            pane = UniversalCopyRecords::paneRecordForFile({}, {});
        } else if (url.isLocalFile()) {
            const QString name = bring(url.toLocalFile());
            pane = UniversalCopyRecords::paneRecordForFile(UniversalCopyRecords::localFileURL(name), name);
        } else {
            // A video at a web address plays from there.
            pane = UniversalCopyRecords::paneRecordForFile(QStringLiteral("video://") + entry, entry);
        }
    } else if (panes.spv || (!panes.swv && d.contains("PDFBookFile"))) {
        qCInfo(lcNote) << "Converting PDF document";
        kind = Source::Document;
        const NoteBookPane *b = book(panes.spv);
        QString path = b ? b->filePath() : QString();
        if (path.isEmpty() && d.contains("PDFBookFile"))
            path = source + '/' + QFileInfo(d.value("PDFBookFile").toString()).fileName();
        const QString name = bring(path);
        const QString url = name.isEmpty() ? QString() : UniversalCopyRecords::localFileURL(name);
        pane = UniversalCopyRecords::paneRecordForFile(
            url, name, true, b ? b->highlights() : d.value("BookHighlights").toList(),
            b ? b->drawingsRepresentation() : d.value("BookDrawings").toList());
    } else if (panes.swv || d.contains("webView")) {
        kind = Source::Web;
        pane = UniversalCopyRecords::paneRecordFromWeb(panes.swv ? panes.swv->representation()
                                                                 : d.value("webView").toMap());
    } else {
        // An audio or text note (a paper book too): the recording time is all the stamps hold.
        pane = UniversalCopyRecords::paneRecordForFile({}, {});
    }
    for (const QString &key : UniversalCopyRecords::otherKindKeys())
        d.remove(key);
    d.insert("universalView", pane);

    const CharacterStamps &own = m_note.stamps();
    CharacterStamps copied;
    copied.charTimecodes = own.charTimecodes;
    copied.systemTimecodes = own.systemTimecodes;
    copied.highlighting = own.highlighting;
    copied.universalTCs = UniversalCopyRecords::recordsFor(kind, own.charTimecodes, own.universalTCs);
    copied.universalMode = true;
    qCInfo(lcNote) << "Finished converting timecodes";

    // 3. The rest as the note's autosave writes it, from the note as it is now.
    d.insert("fulltext", m_note.plainText());
    if (!m_note.storage().wasPlainText())
        d.insert("RTFData", RTFCodec::write(*m_note.textDocument()));
    NotePageInterface *page = m_note.page();
    const NotePageModel &content = m_note.pageModel();
    const int style = content.backgroundStyle();
    d.insert("backgroundStyle", qint64(style >= 0 ? style : NotePageModel::LinedStyle));
    if (!m_note.storage().oldMacFile()) {
        d.insert("file_version", qint64(1));
        d.insert("app_version", QCoreApplication::applicationVersion());
        d.insert("platform", QStringLiteral("Mac"));
    }
    d.insert("Autosaved", qint64(0));
    const QString paper = content.pdfBackgroundPath();
    if (!paper.isEmpty())
        d.insert("PDFBackgroundPath", bring(paper));
    else
        d.remove("PDFBackgroundPath");
    QVariantList recordings;
    for (const QString &path : std::as_const(m_note.audio().audioFullPaths()))
        recordings.append(bring(path));
    d.insert("recordFileNames", recordings);
    d.insert("recordDuration", double(float(m_note.transport()->totalDuration())));
    d.remove(MyDocument::RecordingInProgressKey);
    d.insert("StoredAnchorOffsets", true);
    // A note without a page (no window) keeps its stored ink and photos as they are.
    if (page) {
        d.insert("drawing", content.universalDrawing(kind == Source::Web, kind == Source::Recording, 0));
        d.insert("nativeWidth", double(float(page->pageWidth())));
        const QVariantList photos = content.photos();
        if (photos.isEmpty())
            d.remove("images");
        else
            d.insert("images", photos);
    }
    d.insert("title", NoteImportNames::titleFromFileName(
                          m_note.storage().TARSaveFileURL().isEmpty()
                              ? QFileInfo(folder).fileName()
                              : QFileInfo(m_note.storage().TARSaveFileURL().toLocalFile()).fileName()));
    d.insert("location", m_note.location());
    d.insert("lastPlaybackTimecode", double(float(m_note.transport()->currentTime())));
    d.insert("myCreationDate", PropertyList::secondsSinceReferenceDate(m_note.startDate()));
    d.insert("myModifiedDate", PropertyList::nowSinceReferenceDate());

    NoteRecord record;
    record.setValues(std::move(d));
    record.putStamps(copied, true);
    QString listName = QFileInfo(m_note.storage().autosavXmlPath()).fileName();
    if (!listName.endsWith(QLatin1String(".xml")))
        listName = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".xml");
    QString writeError;
    if (!record.writeFile(folder + '/' + listName, &writeError)) {
        qCWarning(lcNote) << "universal copy not written" << folder << writeError;
        return discard(KVQNote::tr("Its notes could not be written (%1).").arg(writeError));
    }
    if (notCopied)
        *notCopied = missing;
    if (!missing.isEmpty())
        qCWarning(lcNote) << "universal copy made without" << missing;
    qCInfo(lcNote) << "universal copy written to" << folder;
    return folder;
}
