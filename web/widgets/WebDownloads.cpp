#include "WebDownloads.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QProgressDialog>
#include <QStandardPaths>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>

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
    if (base.isEmpty() || base == QLatin1String(".") || base == QLatin1String(".."))
        base = QStringLiteral("download");
    const QDir dir(folder);
    QString candidate = dir.filePath(base);
    const QFileInfo info(base);
    const QString stem = info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    for (int n = 2; QFileInfo::exists(candidate); ++n)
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
        download->setDownloadDirectory(QFileInfo(chosen).absolutePath());
        download->setDownloadFileName(QFileInfo(chosen).fileName());
        qCInfo(lcWeb) << "Downloading to" << chosen;
        download->accept();
        if (progressHook())
            progressHook()(download);
        else
            showProgress(download);
        return;
    }
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (folder.isEmpty())
        folder = QDir::homePath();
    QDir().mkpath(folder);
    const QString path = freePathIn(folder, download->downloadFileName());
    download->setDownloadDirectory(QFileInfo(path).absolutePath());
    download->setDownloadFileName(QFileInfo(path).fileName());
    qCInfo(lcWeb) << "Downloading to" << path;
    download->accept();
    if (progressHook())
        progressHook()(download);
    else
        showProgress(download);
}
