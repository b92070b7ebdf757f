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
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <functional>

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

void showProgress(QWebEngineDownloadRequest *download)
{
    auto *dialog = new QProgressDialog(QObject::tr("Downloading \"%1\"…").arg(download->downloadFileName()),
                                       QObject::tr("Cancel"), 0, 100);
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
    download->setDownloadDirectory(QFileInfo(path).absolutePath());
    download->setDownloadFileName(QFileInfo(path).fileName());
    download->accept();
    if (answeredFor(kAllowedFor)) {
        start(download, path);
        return;
    }
    // The engine wants an answer before this returns; the download waits, paused and under a
    // name of its own until it ends, for the user's.
    download->pause();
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
    if (pending.question)
        return;
    QWidget *view = page ? QWebEngineView::forPage(page) : nullptr;
    auto *box = new QMessageBox(
        QMessageBox::Question, tr("Download"),
        tr("This page wants to save \"%1\" in your Downloads folder.").arg(QFileInfo(path).fileName()),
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
            reservedPaths().remove(reserved);
            if (!d)
                continue;
            if (save) {
                d->resume();
                start(d, reserved);
            } else {
                qCInfo(lcWeb) << "download cancelled by the user" << d->url();
                // A small file may have come in full before the answer; it goes too.
                if (d->state() == QWebEngineDownloadRequest::DownloadCompleted)
                    QFile::remove(QDir(d->downloadDirectory()).filePath(d->downloadFileName()));
                else
                    d->cancel();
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
        showProgress(download);
}
