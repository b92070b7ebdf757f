#pragma once
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class QWebEngineDownloadRequest;
class QWebEngineProfile;

// Files the browser panes download: each goes into the user's Downloads folder under its own name
// (a free name when one is taken), with a progress window that can cancel it. One per process,
// owned by the browsers' web profile; main thread.
class WebDownloads : public QObject
{
    Q_OBJECT
public:
    // The web profile every browser tab uses, with the downloads handled here.
    static QWebEngineProfile *browserProfile();

    // `name` in `folder`, or "name 2.ext", "name 3.ext"... when that is taken; the name is reduced
    // to its last component so a download cannot leave the folder.
    static QString freePathIn(const QString &folder, const QString &name);

    // The next download of `url` goes to `path` exactly (a place the user chose in a save
    // panel) instead of the Downloads folder.
    static void expectDownloadTo(const QUrl &url, const QString &path);

    // Replaces the progress window (tests): called with each accepted download.
    static void setProgressShownHook(std::function<void(QWebEngineDownloadRequest *)> hook);

private:
    explicit WebDownloads(QObject *parent);
    void downloadRequested(QWebEngineDownloadRequest *download);
};
