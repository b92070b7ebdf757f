#include "WebDownloads.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QSet>
#include <QStandardPaths>
#include <QUuid>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <functional>

#include "FileClaim.h"
#include "WebLog.h"

namespace {

std::function<void(QWebEngineDownloadRequest *)> &progressHook()
{
    static std::function<void(QWebEngineDownloadRequest *)> hook;
    return hook;
}

// Downloads whose place the user chose, by address; taken by the download when it starts.
QHash<QUrl, QString> &chosenPaths()
{
    static QHash<QUrl, QString> paths;
    return paths;
}

// Paths of downloads under way: the engine writes a file under its name only at the end, so a
// second download of the same name would otherwise be given the same path.
QSet<QString> &reservedPaths()
{
    static QSet<QString> paths;
    return paths;
}

// What the user answered for a page, kept on the page with the address it showed: a new address
// is a new page and is asked again.
const char *const kAllowedFor = "tqDownloadsAllowedFor";
const char *const kRefusedFor = "tqDownloadsRefusedFor";
const char *const kBurstTimes = "tqDownloadTimes";

// Downloads of one page that wait for the user's answer; the question, while it is shown.
struct PendingPage
{
    QPointer<QMessageBox> question;
    QList<QPair<QPointer<QWebEngineDownloadRequest>, QString>> downloads;
};
QHash<QWebEnginePage *, PendingPage> &pendingPages()
{
    static QHash<QWebEnginePage *, PendingPage> pages;
    return pages;
}

// Where downloads wait for the user's answer, under names of their own, outside the Downloads
// folder: a file there is moved to its place in Downloads once the user allows it, and removed
// otherwise. What a run that was killed left there goes at the first download of the next run.
QString stagingFolder()
{
    static const QString folder = [] {
        QString base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        if (base.isEmpty())
            base = QDir::tempPath();
        const QString path = base + QStringLiteral("/PendingDownloads");
        QDir(path).removeRecursively();
        QDir().mkpath(path);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    }();
    return folder;
}

QString stagedPathOf(const QWebEngineDownloadRequest *download)
{
    return QDir(download->downloadDirectory()).filePath(download->downloadFileName());
}

// The finished staged file under `path` in Downloads, never replacing what is there (a file that
// took the name meanwhile leaves this one a free name beside it).
void moveIntoPlace(const QString &staged, const QString &path)
{
    QString target = path;
    for (int attempt = 0; attempt < 8; ++attempt) {
        QString why;
        FileClaim::Result done = FileClaim::renameNoReplace(staged, target, &why);
        if (done == FileClaim::Result::Failed) { // another file system: copy, then let go of it
            done = FileClaim::copyFile(staged, target, &why);
            if (done == FileClaim::Result::Done)
                QFile::remove(staged);
        }
        if (done == FileClaim::Result::Done)
            return;
        if (done == FileClaim::Result::Failed) {
            qCWarning(lcWeb) << "download not moved into Downloads" << target << why;
            QFile::remove(staged);
            return;
        }
        target = WebDownloads::freePathIn(QFileInfo(path).absolutePath(), QFileInfo(path).fileName());
    }
    qCWarning(lcWeb) << "download not moved into Downloads: no free name" << path;
    QFile::remove(staged);
}

// The question's text: the first file's name, and how many more the page asks to save with it.
QString questionText(const QString &firstName, int count)
{
    if (count <= 1)
        return QObject::tr("This page wants to save \"%1\" in your Downloads folder.").arg(firstName);
    return QObject::tr("This page wants to save %1 files, \"%2\" and %3 more, in your Downloads folder.")
        .arg(count)
        .arg(firstName)
        .arg(count - 1);
}

void showProgress(QWebEngineDownloadRequest *download, const QString &name)
{
    // One that came in full while the user was asked has nothing left to show.
    if (download->isFinished())
        return;
    auto *dialog =
        new QProgressDialog(QObject::tr("Downloading \"%1\"…").arg(name), QObject::tr("Cancel"), 0, 100);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QObject::tr("Download"));
    dialog->setMinimumDuration(0);
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    QPointer<QProgressDialog> guard(dialog);
    QObject::connect(dialog, &QProgressDialog::canceled, download, &QWebEngineDownloadRequest::cancel);
    QObject::connect(download, &QWebEngineDownloadRequest::receivedBytesChanged, dialog, [download, guard] {
        if (!guard)
            return;
        const qint64 total = download->totalBytes();
        if (total > 0)
            guard->setValue(int(100 * download->receivedBytes() / total));
        else
            guard->setRange(0, 0);
    });
    QObject::connect(download, &QWebEngineDownloadRequest::isFinishedChanged, dialog, [download, guard] {
        if (!guard)
            return;
        if (download->state() == QWebEngineDownloadRequest::DownloadInterrupted)
            qCWarning(lcWeb) << "Download error fail=" << download->interruptReasonString();
        guard->close();
    });
    dialog->show();
}

} // namespace

WebDownloads::WebDownloads(QObject *parent) : QObject(parent) {}

QWebEngineProfile *WebDownloads::browserProfile()
{
    QWebEngineProfile *profile = QWebEngineProfile::defaultProfile();
    if (!profile->findChild<WebDownloads *>()) {
        auto *downloads = new WebDownloads(profile);
        connect(profile, &QWebEngineProfile::downloadRequested, downloads, &WebDownloads::downloadRequested);
    }
    return profile;
}

QString WebDownloads::freePathIn(const QString &folder, const QString &name)
{
    QString base = QFileInfo(name).fileName();
    // A page never saves a hidden file (".bashrc" is kept as "bashrc").
    while (base.startsWith(QLatin1Char('.')))
        base.remove(0, 1);
    if (base.isEmpty())
        base = QStringLiteral("download");
    const QDir dir(folder);
    QString candidate = dir.filePath(base);
    const QFileInfo info(base);
    const QString stem = info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    for (int n = 2; QFileInfo::exists(candidate) || reservedPaths().contains(candidate); ++n)
        candidate = dir.filePath(QStringLiteral("%1 %2%3").arg(stem).arg(n).arg(suffix));
    return candidate;
}

void WebDownloads::setProgressShownHook(std::function<void(QWebEngineDownloadRequest *)> hook)
{
    progressHook() = std::move(hook);
}

void WebDownloads::expectDownloadTo(const QUrl &url, const QString &path)
{
    chosenPaths().insert(url, path);
}

void WebDownloads::downloadRequested(QWebEngineDownloadRequest *download)
{
    if (const QString chosen = chosenPaths().take(download->url()); !chosen.isEmpty()) {
        // A place the user chose in a save panel: that choice is the answer.
        download->setDownloadDirectory(QFileInfo(chosen).absolutePath());
        download->setDownloadFileName(QFileInfo(chosen).fileName());
        download->accept();
        start(download, chosen);
        return;
    }
    QWebEnginePage *page = download->page();
    const QString shown = page ? page->url().toString() : QString();
    const auto answeredFor = [page, &shown](const char *key) {
        const QVariant v = page ? page->property(key) : QVariant();
        return v.isValid() && v.toString() == shown;
    };
    if (answeredFor(kRefusedFor)) {
        qCInfo(lcWeb) << "download refused: the user declined downloads from" << shown;
        download->cancel();
        return;
    }
    if (!burstAllowed(page)) {
        qCWarning(lcWeb) << "a page started more downloads than allowed; cancelled" << download->url();
        download->cancel();
        return;
    }
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (folder.isEmpty())
        folder = QDir::homePath();
    QDir().mkpath(folder);
    const QString path = freePathIn(folder, download->downloadFileName());
    if (answeredFor(kAllowedFor)) {
        download->setDownloadDirectory(QFileInfo(path).absolutePath());
        download->setDownloadFileName(QFileInfo(path).fileName());
        download->accept();
        start(download, path);
        return;
    }
    // The engine wants an answer before this returns, the user's comes later: meanwhile the
    // download comes in under a private name outside Downloads, and its name in Downloads is kept
    // for it. Nothing is in Downloads before the user allows it.
    download->setDownloadDirectory(stagingFolder());
    download->setDownloadFileName(QUuid::createUuid().toString(QUuid::WithoutBraces));
    download->accept();
    reservedPaths().insert(path);
    askForPage(page, download, path);
}

bool WebDownloads::burstAllowed(QWebEnginePage *page)
{
    static QVariantList pagelessTimes;
    QVariantList times = page ? page->property(kBurstTimes).toList() : pagelessTimes;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    times.removeIf([now](const QVariant &t) { return now - t.toLongLong() > qint64(kBurstSeconds) * 1000; });
    const bool allowed = times.size() < kDownloadsPerBurst;
    if (allowed)
        times << now;
    if (page)
        page->setProperty(kBurstTimes, times);
    else
        pagelessTimes = times;
    return allowed;
}

void WebDownloads::askForPage(QWebEnginePage *page, QWebEngineDownloadRequest *download, const QString &path)
{
    PendingPage &pending = pendingPages()[page];
    pending.downloads << qMakePair(QPointer<QWebEngineDownloadRequest>(download), path);
    if (pending.question) {
        pending.question->setText(questionText(QFileInfo(pending.downloads.first().second).fileName(),
                                               int(pending.downloads.size())));
        return;
    }
    QWidget *view = page ? QWebEngineView::forPage(page) : nullptr;
    auto *box =
        new QMessageBox(QMessageBox::Question, tr("Download"), questionText(QFileInfo(path).fileName(), 1),
                        QMessageBox::Save | QMessageBox::Cancel, view ? view->window() : nullptr);
    box->setInformativeText(page ? tr("Save files from %1?").arg(page->url().host()) : QString());
    box->setTextFormat(Qt::PlainText);
    box->setDefaultButton(QMessageBox::Save);
    box->setEscapeButton(QMessageBox::Cancel);
    // Only the page's window waits for the answer: a take being recorded keeps the keyboard.
    box->setWindowModality(view ? Qt::WindowModal : Qt::NonModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    pending.question = box;
    const QPointer<QWebEnginePage> pageGuard(page);
    const QString shown = page ? page->url().toString() : QString();
    connect(box, &QMessageBox::finished, this, [this, page, pageGuard, shown, box](int) {
        const bool save = box->standardButton(box->clickedButton()) == QMessageBox::Save;
        const PendingPage waiting = pendingPages().take(page);
        if (pageGuard)
            pageGuard->setProperty(save ? kAllowedFor : kRefusedFor, shown);
        for (const auto &[d, reserved] : waiting.downloads) {
            if (!d) {
                reservedPaths().remove(reserved);
                continue;
            }
            const QString staged = stagedPathOf(d);
            if (save) {
                // Into Downloads once complete; its name there stays kept until then.
                const auto place = [download = QPointer<QWebEngineDownloadRequest>(d), staged,
                                    path = reserved] {
                    if (download && download->state() == QWebEngineDownloadRequest::DownloadCompleted)
                        moveIntoPlace(staged, path);
                    else
                        QFile::remove(staged);
                    reservedPaths().remove(path);
                };
                if (d->isFinished()) {
                    place();
                    continue;
                }
                connect(d, &QWebEngineDownloadRequest::isFinishedChanged, this, place);
                start(d, reserved);
            } else {
                qCInfo(lcWeb) << "download cancelled by the user" << d->url();
                reservedPaths().remove(reserved);
                // What came in before the answer goes, whole or in part.
                if (!d->isFinished()) {
                    connect(d, &QWebEngineDownloadRequest::isFinishedChanged, this,
                            [staged] { QFile::remove(staged); });
                    d->cancel();
                }
                QFile::remove(staged);
            }
        }
    });
    box->open();
}

void WebDownloads::start(QWebEngineDownloadRequest *download, const QString &path)
{
    qCInfo(lcWeb) << "Downloading to" << path;
    reservedPaths().insert(path);
    connect(download, &QWebEngineDownloadRequest::isFinishedChanged, this,
            [path] { reservedPaths().remove(path); });
    if (progressHook())
        progressHook()(download);
    else
        showProgress(download, QFileInfo(path).fileName());
}
