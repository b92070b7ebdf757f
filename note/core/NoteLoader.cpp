#include "NoteLoader.h"

#include "CharacterStamps.h"
#include "DocumentController.h"
#include "LaunchTrace.h"
#include "MyDocument.h"
#include "NoteAppServices.h"
#include "NoteAudio.h"
#include "NoteCloudServices.h"
#include "NoteFileStamp.h"
#include "NoteFileState.h"
#include "NoteLog.h"
#include "NotePageInterface.h"
#include "NotePageModel.h"
#include "NotePrefetch.h"
#include "NoteRecord.h"
#include "NoteStorage.h"
#include "NoteTransport.h"
#include "NoteWorkingFolder.h"
#include "PropertyList.h"
#include "RTFCodec.h"
#include "TarLibrary.h"
#include "TarReader.h"
#include "TextStamping.h"
#include "WebEngineStartup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSet>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

namespace {

// The length of the document's plain text (blocks joined by one unit each) without building it.
qsizetype textUnits(const QTextDocument &text)
{
    qsizetype units = 0;
    for (QTextBlock block = text.begin(); block.isValid(); block = block.next())
        units += block.length(); // the block's text and its separator
    return std::max<qsizetype>(units - 1, 0);
}

} // namespace

NoteLoader::NoteLoader(MyDocument &note, NoteFileState &file) : m_note(note), m_file(file) {}

bool NoteLoader::readFromURLOfTypeError(const QUrl &url, QString *errorText)
{
    const QString path = url.toLocalFile();
    // Recordings of an earlier open still coming out would land in the folder unpacked below.
    if (NoteTransport *transport = m_note.madeTransport())
        transport->awaitRecordings();

    const QString creationFolder = m_file.workingFolder.path();
    auto refuse = [&](const QString &reason) {
        if (errorText)
            *errorText = reason;
        // A refused open leaves no working folder of its own behind.
        if (!m_file.openedLeftOver)
            m_file.workingFolder.deleteWorkingFolder(m_file.workingFolder.path());
        m_file.workingFolder.setPath(QString());
        m_file.TARSaveFileURL.clear();
        m_file.originalURL.clear();
        m_file.savePath.clear();
        return false;
    };

    // 5 (first, before anything is unpacked). The same note file open in another note.
    const QString canonical = NoteWorkingFolder::canonicalOrAbsolute(path);
    if (auto *controller = DocumentController::sharedDocumentController()) {
        for (Document *other : controller->documents()) {
            auto *note = qobject_cast<MyDocument *>(other);
            if (note && note != &m_note && note->storage().originalURL().isLocalFile() &&
                NoteWorkingFolder::canonicalOrAbsolute(note->storage().originalURL().toLocalFile()) ==
                    canonical) {
                qCWarning(lcNote) << "Saw double open and aborted it!" << path;
                return refuse(
                    MyDocument::tr("The note \"%1\" is already open.").arg(QFileInfo(path).fileName()));
            }
        }
    }

    // 4.
    m_file.originalURL = url;
    m_file.TARSaveFileURL = url;
    const QFileInfo info(path);
    QString folder = m_file.workingFolder.path();
    if (info.isDir() && m_file.workingFolder.isInsideTemporaryFiles(path)) {
        // The working folder of a note the last run left open.
        m_note.setAutoSavePath(NoteWorkingFolder::canonicalOrAbsolute(path));
        if (NoteWorkingFolder::canonicalOrAbsolute(creationFolder) !=
            NoteWorkingFolder::canonicalOrAbsolute(m_file.workingFolder.path()))
            m_file.workingFolder.deleteWorkingFolder(creationFolder);
        m_file.openedLeftOver = true;
        folder = m_file.workingFolder.path();
    } else if (info.isDir()) {
        m_file.workingFolder.deleteWorkingFolder(m_file.workingFolder.path());
        const bool copied = NoteWorkingFolder::copyFolder(path, m_file.workingFolder.path());
        qCInfo(lcNote) << "Copied file, error was" << !copied;
        if (!copied)
            return refuse(MyDocument::tr("The note \"%1\" could not be copied.").arg(info.fileName()));
    } else if (path.endsWith('.' + m_note.fileExtension(), Qt::CaseInsensitive) && info.isFile()) {
        bool unpacked;
        if (m_file.cloud && m_file.cloud->isICloudPath(path)) {
            qCInfo(lcNote) << "Opening an iCloud file";
            m_file.cloud->updatePresentedURL(path);
            unpacked = m_file.reverting
                           ? TarLibrary::untarFileTo(path, m_file.workingFolder.path())
                           : m_file.cloud->coordinatedOverwriteFromTo(path, m_file.workingFolder.path());
        } else {
            qCInfo(lcNote) << "Beginning untarring of input file" << path;
            // On opening, the recordings (most of a note's bytes) come out on a worker behind the
            // shown window; the note's transport holds every use of them until they are out.
            if (m_file.reverting) {
                unpacked = TarLibrary::untarFileTo(path, m_file.workingFolder.path());
            } else {
                unpacked = TarLibrary::untarFileToDeferringRecordings(path, m_file.workingFolder.path(),
                                                                      &m_deferredRecordings);
                if (unpacked && !m_deferredRecordings.isEmpty())
                    m_recordingsArchive = path;
                if (unpacked)
                    m_unpackedArchive = path;
            }
            qCInfo(lcNote) << "Untarring completed to" << m_file.workingFolder.path();
        }
        if (!unpacked)
            return refuse(
                MyDocument::tr("The note \"%1\" is damaged and could not be opened.").arg(info.fileName()));
        m_file.fileStamp = NoteFileStamp::of(path);
        m_noteFile = path;
    } else if (!info.exists()) {
        return refuse(MyDocument::tr("The note \"%1\" does not exist.").arg(info.fileName()));
    } else {
        // Any other file is read in place and holds no property list.
        folder = path;
    }

    LaunchTrace::mark("note unpacked");
    m_file.savePath = m_file.TARSaveFileURL.toLocalFile();
    m_file.wasNewFile = false;
    QString loadError;
    if (!loadContentsOfFolder(QUrl::fromLocalFile(folder), &loadError))
        return refuse(loadError);
    LaunchTrace::mark("note read");
    return true;
}

bool NoteLoader::loadContentsOfFolder(const QUrl &folderURL, QString *errorText)
{
    const QString folder = folderURL.toLocalFile();
    // A printing copy reads the photos and the PDF paper where the note keeps them, and keeps its
    // own (empty) working folder.
    const QString ownFolder = m_file.workingFolder.path();
    if (m_note.printing())
        m_file.workingFolder.setPath(folder);
    const auto restoreOwnFolder = qScopeGuard([&] {
        if (m_note.printing())
            m_file.workingFolder.setPath(ownFolder);
    });
    bool sawXml = false;
    std::optional<PropertyListDictionary> loaded = readPropertyList(folder, &sawXml);
    if (loaded && !mayShowInWebEngine(loaded->values, folder, errorText))
        return false;

    // The text and the arrays are filled together here; the stamping must not take that for an
    // edit of its own.
    TextStamping::DirectChange direct(m_note.textStamping());
    m_note.stamps().clear();
    if (!loaded)
        return loadFolderWithoutList(folder, sawXml, errorText);

    qCInfo(lcNote) << "Opened folder for load" << folder;
    m_file.record.adopt(std::move(*loaded));
    const QVariantMap &d = m_note.dict();
    applyPageKeys(d);
    applyTextAndStamps(d, folder);

    // 19-20.
    loadRecordings(QFileInfo(folder).isDir() ? folder : m_file.workingFolder.path());
    if (m_file.workingFolder.isInsideTemporaryFiles(m_file.savePath)) {
        m_note.mutableDict()["Autosaved"] = true;
        m_file.wasAutosaved = true;
    }
    applyPaperAndDates(d);
    startTransport();
    emit m_note.loaded();
    return true;
}

std::optional<PropertyListDictionary> NoteLoader::readPropertyList(const QString &folder, bool *sawXml)
{
    std::optional<PropertyListDictionary> loaded;
    const QFileInfo folderInfo(folder);
    // The property list of a note file just unpacked may have been read from the file already,
    // when the file was named on the command line: it is the one copy unpacked here.
    const QString unpackedArchive = std::exchange(m_unpackedArchive, QString());
    if (folderInfo.isDir()) {
        const QStringList entries = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        const auto lists = std::count_if(entries.cbegin(), entries.cend(),
                                         [](const QString &entry) { return entry.contains(".xml"); });
        for (const QString &entry : entries) {
            if (!entry.contains(".xml"))
                continue;
            *sawXml = true;
            std::optional<PropertyListDictionary> read;
            if (!unpackedArchive.isEmpty() && lists == 1)
                read = NotePrefetch::take(unpackedArchive, entry);
            if (!read)
                read = NoteRecord::readFile(folder + '/' + entry);
            if (!read) {
                qCInfo(lcNote) << "not the note's property list" << entry;
                continue;
            }
            m_file.xmlFilePath = folder + '/' + entry;
            m_file.autosavXmlPath = m_file.workingFolder.path() + '/' + entry;
            loaded = std::move(*read);
        }
    }
    return loaded;
}

bool NoteLoader::mayShowInWebEngine(const QVariantMap &values, const QString &folder, QString *errorText)
{
    // A web or universal note shows its pages in the web engine. Where that may not start (it
    // would end the whole process) the note is refused with the reason before anything of it
    // changes.
    if (values.contains(QStringLiteral("webView")) || values.contains(QStringLiteral("universalView"))) {
        QString reason;
        if (!WebEngineStartup::mayStart(&reason)) {
            qCWarning(lcNote) << "web note refused: the web engine may not start" << folder;
            if (errorText)
                *errorText = reason;
            return false;
        }
    }
    return true;
}

bool NoteLoader::loadFolderWithoutList(const QString &folder, bool sawXml, QString *errorText)
{
    if (sawXml) {
        // Property lists that are not readable may be the note's own, damaged: refuse rather
        // than open an empty note that a save would write over the file.
        if (errorText)
            *errorText = MyDocument::tr("The note's property list could not be read.");
        qCWarning(lcNote) << "no readable property list in" << folder;
        return false;
    }
    // A note file keeps its text, times and recordings' list in its property list: one that has
    // members but none of them that list is damaged or no note, and is not opened as an empty one.
    // (An empty file is a note not written yet.)
    if (const QString file = std::exchange(m_noteFile, QString());
        !file.isEmpty() && QFileInfo(file).size() > 0) {
        const QString name = QFileInfo(file).fileName();
        QString why = MyDocument::tr("The note \"%1\" could not be opened: its file holds no property list, "
                                     "the part that keeps the note's text, times and list of recordings. "
                                     "The file may be damaged, or may not be a note.")
                          .arg(name);
        QFile in(file);
        if (in.open(QIODevice::ReadOnly)) {
            TarReader reader(in);
            TarReader::Member member;
            while (reader.next(&member) == TarReader::Step::Member) {
                if (member.name.endsWith(QStringLiteral(".xml"), Qt::CaseInsensitive) &&
                    !member.isPlainFile()) {
                    why =
                        MyDocument::tr("The note \"%1\" could not be opened: its property list, the part "
                                       "that keeps the note's text, times and list of recordings, is a link "
                                       "to another file, which a note's file never holds. The file may be "
                                       "damaged, or made to look like a note.")
                            .arg(name);
                    break;
                }
            }
        }
        qCWarning(lcNote) << "note file refused: no property list in it" << file;
        if (errorText)
            *errorText = why;
        return false;
    }
    m_file.record.setValues(QVariantMap{{"autosaved", true}});
    m_file.wasAutosaved = true;
    m_note.textDocument()->clear();
    m_note.pageModel().clearContent();
    if (m_note.page())
        m_note.page()->finishLoading();
    return true;
}

void NoteLoader::applyPageKeys(const QVariantMap &d)
{
    // The folder's ink and photos take the place of the page's (a note restored from its working
    // folder at launch already shows what its file held); the photos come once the text is in.
    NotePageModel &page = m_note.pageModel();
    page.clearContent();
    page.setDrawing(d.value("drawing").toMap());

    // 5. Older files.
    if (!d.contains("platform")) {
        m_file.oldMacFile = true;
        m_file.oldMacFont = true;
        page.setInkOffsetCorrection(0);
        page.setPDFAdjustment(0);
    } else if (d.value("platform").toString() == "Mac" && d.value("app_version").toString() == "2.08.1") {
        m_file.oldMacFont = true;
        page.setPDFAdjustment(0);
    }
    page.setPaperOffset(-44);

    // 6.
    if (d.contains("nativeWidth") && !d.contains("StoredAnchorOffsets") && m_note.page()) {
        qCInfo(lcNote) << "Loaded nativeWidth of" << d.value("nativeWidth").toDouble();
        m_note.page()->layOutAtWidth(d.value("nativeWidth").toDouble());
    }
}

void NoteLoader::applyTextAndStamps(const QVariantMap &d, const QString &folder)
{
    // 8-11.
    m_file.wasPlainText = false;
    applyText(d, m_file.record.storedCharTimecodeCount());
    // Every array ends up with one entry per unit of the text; entries past it are not built.
    const qsizetype units = textUnits(*m_note.textDocument());

    m_file.record.takeStamps(m_note.stamps(), units);

    // 12-14.
    m_note.pageModel().setPhotos(d.value("images").toList());
    if (m_note.page()) {
        m_note.page()->initialProcessText();
        if (!d.value("StoredAnchorOffsets").toBool()) {
            m_note.page()->recordPhotoAnchors();
            m_note.page()->recordInkAnchors();
        }
    }

    // 15-17. Arrays padded to the stamps of the text.
    const double now = PropertyList::nowSinceReferenceDate();
    m_file.record.takeSystemStamps(m_note.stamps(), units, now);
    // The editing code relies on one entry per unit of the text.
    m_note.stamps().repairToLength(textUnits(*m_note.textDocument()), now);
    // A note whose save could not be read back is only shown: it is not edited or written.
    qint64 textBytes = 0;
    for (QTextBlock block = m_note.textDocument()->begin(); block.isValid(); block = block.next())
        textBytes += NoteRecord::textBytes(block.text()) + 1;
    const NoteRecord::WrittenSize written =
        m_file.record.writtenSizeAtMost(textUnits(*m_note.textDocument()), textBytes, m_note.stamps());
    m_file.tooLongToSave = !NoteRecord::withinLimits(written);
    if (m_file.tooLongToSave)
        qCWarning(lcNote) << "opened read-only: a save would be beyond the limits" << folder << written.bytes
                          << "bytes" << written.values << "values, longest string" << written.longestString;
}

void NoteLoader::applyPaperAndDates(const QVariantMap &d)
{
    // 21. Only the paper's file name is taken, looked up in the working folder.
    NotePageModel &page = m_note.pageModel();
    if (d.contains("backgroundStyle"))
        page.setBackgroundStyle(d.value("backgroundStyle").toInt());
    if (d.value("backgroundStyle").toInt() == NotePageModel::BlankStyle && d.contains("PDFBackgroundPath")) {
        const QString name = QFileInfo(d.value("PDFBackgroundPath").toString()).fileName();
        if (NoteWorkingFolder::isPlainFileName(name))
            page.setPDFBackgroundPath(m_file.workingFolder.path() + '/' + name);
    }
    m_note.setLocation(d.value("location").toString());
    m_note.setStartDate(
        PropertyList::dateFromSecondsSinceReferenceDate(d.value("myCreationDate").toDouble()));
}

void NoteLoader::startTransport()
{
    // The note's transport plays the recordings just read, with or without a window to show
    // them, and the next take starts after them. Before it loads them, on a worker: those still in
    // the note file come out of it, and those missing are looked for, all of them in one search.
    const QString archive = std::exchange(m_recordingsArchive, QString());
    const QStringList missing = std::exchange(m_missingRecordings, {});
    std::function<QStringList(const QStringList &)> search;
    if (!missing.isEmpty() && m_note.appServices())
        search = m_note.appServices()->recordingSearch();
    if (!archive.isEmpty() || search) {
        const QString destination = m_file.workingFolder.path();
        MyDocument *note = &m_note; // owns the transport, which runs `done`
        if (!m_note.madeTransport()) {
            // Made over an empty list: a transport made over the list would open the recordings
            // before they are out, and keep them as unplayable.
            QStringList paths = std::exchange(m_note.audio().audioFullPaths(), {});
            m_note.transport();
            m_note.audio().audioFullPaths() = std::move(paths);
        }
        m_note.transport()->loadAudioFilesOnceUnpacked(
            &m_note.audio().audioFullPaths(),
            [archive, destination, missing, search] {
                const bool unpacked =
                    archive.isEmpty() || TarLibrary::untarRecordingsTo(archive, destination);
                if (search)
                    search(missing);
                return unpacked;
            },
            [note, archive](bool ok) {
                if (ok)
                    return;
                // The note file still holds them; the note's saves refuse until it is reopened.
                qCWarning(lcNote) << "the recordings could not be unpacked" << archive;
                if (NoteAppServices *app = note->appServices())
                    app->audioErrorReportForKey(
                        QStringLiteral("Recordings could not be unpacked from \"%1\"\n").arg(archive),
                        archive);
            });
    } else {
        if (NoteTransport *transport = m_note.madeTransport())
            transport->loadAudioFiles(&m_note.audio().audioFullPaths());
        NoteTransport *transport = m_note.transport(); // made on first use over the same list
        transport->setRecordOffset(transport->totalDuration());
    }
}

void NoteLoader::applyText(const QVariantMap &d, qsizetype stamps)
{
    const QString fulltext = d.value("fulltext").toString();
    auto loadPlain = [&] {
        m_file.wasPlainText = true;
        m_note.mutableDict()["isPlainText"] = true;
        qCInfo(lcNote) << "Marked as plain text";
        m_note.textDocument()->setPlainText(fulltext);
    };
    if (!d.contains("RTFData")) {
        loadPlain();
        return;
    }
    QString rtfError;
    if (!RTFCodec::read(d.value("RTFData").toByteArray(), *m_note.textDocument(), &rtfError)) {
        qCWarning(lcNote) << "rich text unreadable, using the plain text" << rtfError;
        loadPlain();
        return;
    }
    // The fixes below change the text as one edit: views and listeners hear of it once.
    QTextCursor editing(m_note.textDocument());
    editing.beginEditBlock();
    // Black text follows the light or dark appearance: it gets no colour of its own.
    {
        QTextCursor cursor(m_note.textDocument());
        for (QTextBlock block = m_note.textDocument()->begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                const QTextCharFormat format = fragment.charFormat();
                if (!format.hasProperty(QTextFormat::ForegroundBrush))
                    continue;
                const QColor c = format.foreground().color();
                if (c.red() == 0 && c.green() == 0 && c.blue() == 0) {
                    cursor.setPosition(fragment.position());
                    cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
                    QTextCharFormat clear = format;
                    clear.clearForeground();
                    cursor.setCharFormat(clear);
                }
            }
        }
    }
    // Composed letters in the rich text against the decomposed units the stamps count. `i` walks
    // the text as read, `j` the plain text and the document as changed so far; the text is put
    // together once at the end, so that many composed letters cost no more than a few.
    QString text = m_note.plainText();
    if (text.size() != fulltext.size() && !fulltext.isEmpty()) {
        QTextCursor cursor(m_note.textDocument());
        qsizetype i = 0;
        qsizetype j = 0;
        bool replaced = false;
        while (i < text.size() && j < fulltext.size()) {
            if (text[i] == fulltext[j]) {
                ++i;
                ++j;
                continue;
            }
            const QString ch = text.mid(i, 1);
            QString replacement;
            for (auto form : {QString::NormalizationForm_D, QString::NormalizationForm_KD}) {
                const QString decomposed = ch.normalized(form);
                if (j + decomposed.size() <= fulltext.size() &&
                    QStringView(fulltext).sliced(j, decomposed.size()) == decomposed) {
                    replacement = decomposed;
                    break;
                }
            }
            if (replacement.isEmpty())
                break;
            cursor.setPosition(int(j));
            cursor.setPosition(int(j + 1), QTextCursor::KeepAnchor);
            cursor.insertText(replacement);
            replaced = true;
            ++i;
            j += replacement.size();
        }
        if (replaced)
            text = fulltext.left(j) + text.sliced(i);
    }
    editing.endEditBlock();
    if (text.size() < 0.7 * double(stamps) && stamps == fulltext.size()) {
        qCInfo(lcNote)
            << "Looks like the plain text has been modified after the full text, reverting to plain text";
        loadPlain();
        return;
    }
    if (text != fulltext && !fulltext.isEmpty()) {
        // Every unit must keep its stamps: rich text that disagrees with the plain text loses.
        qCWarning(lcNote) << "rich text differs from the plain text, using the plain text";
        loadPlain();
    }
}

void NoteLoader::loadRecordings(const QString &folder)
{
    QStringList &paths = m_note.audio().audioFullPaths();
    paths.clear();
    const QVariantList names = m_note.dict().value("recordFileNames").toList();
    paths.reserve(names.size());
    const bool autosaved = m_note.dict().contains("Autosaved");
    // A note may list recordings by the thousand (a hostile one by the million): what the folder
    // holds is read once, and each entry costs no look at the disk of its own, but for the few
    // below that name a place inside the folder.
    const QStringList entries = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    const QSet<QString> present(entries.cbegin(), entries.cend());
    const QSet<QString> deferred(m_deferredRecordings.cbegin(), m_deferredRecordings.cend());
    const QString canonicalFolder = NoteWorkingFolder::canonicalOrAbsolute(folder);
    constexpr int kMaxPathChecks = 1000;
    constexpr int kMaxReportLines = 20;
    int pathChecks = 0;
    qsizetype refused = 0;
    QString report;
    QString lastMissing;
    m_missingRecordings.clear();
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString entry = names[i].toString();
        const QString name = QFileInfo(entry).fileName();
        if (!NoteWorkingFolder::isPlainFileName(name)) {
            if (++refused <= kMaxReportLines)
                qCWarning(lcNote) << "recording name refused" << entry;
            continue;
        }
        // A full path is taken only when, with ".." and links resolved, it lies in this note's
        // own folder; any other path (another note's working folder, TemporaryFiles, the user's
        // files) is reduced to its name in the folder, so that a save never gathers a file of
        // another note's into this one.
        int kind = 3;
        QString chosen = folder + '/' + name;
        bool there = present.contains(name) || deferred.contains(chosen);
        if (autosaved) {
            kind = 2;
            const bool namesThisFolder =
                entry.startsWith(folder + '/') || entry.startsWith(canonicalFolder + '/');
            if (namesThisFolder && pathChecks < kMaxPathChecks) {
                ++pathChecks;
                if (QFileInfo(entry).isFile() && NoteWorkingFolder::isInside(entry, folder)) {
                    kind = 1;
                    chosen = NoteWorkingFolder::canonicalOrAbsolute(entry);
                    there = true;
                }
            }
        }
        if (!there) {
            if (m_missingRecordings.size() < kMaxReportLines)
                report += QStringLiteral("Missing audio file in load (%1) \"%2\"\n").arg(kind).arg(entry);
            lastMissing = entry;
            m_missingRecordings.append(chosen);
        }
        paths.append(chosen);
    }
    if (refused > kMaxReportLines)
        qCWarning(lcNote) << "recording names refused in all:" << refused;
    if (!m_missingRecordings.isEmpty()) {
        if (m_missingRecordings.size() > kMaxReportLines)
            report += QStringLiteral("... %1 missing in all\n").arg(m_missingRecordings.size());
        qCWarning(lcNote).noquote() << report;
        if (m_note.appServices())
            m_note.appServices()->audioErrorReportForKey(report, lastMissing);
    }
}
