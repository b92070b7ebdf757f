#pragma once
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class QWebEngineDownloadRequest;
class QWebEnginePage;
class QWebEngineProfile;

// Files the browser panes download: each goes into the user's Downloads folder under its own name
// (a free, visible name when one is taken or hidden), with a progress window that can cancel it.
// Before a page's first download the user is asked (a question on the page's window that leaves
// the rest of the program usable, naming how many files the page asks for); until the answer the
// files come in outside Downloads and only those allowed are moved there. A page may start only a
// few downloads in a short time. One per process, owned by the browsers' web profile; main thread.
class WebDownloads : public QObject
{
    Q_OBJECT
public:
    // The web profile every browser tab uses, with the downloads handled here.
    static QWebEngineProfile *browserProfile();

    // Downloads one page may start within kBurstSeconds; further ones are cancelled (logged).
    static constexpr int kDownloadsPerBurst = 3;
    static constexpr int kBurstSeconds = 10;

    // `name` in `folder`, or "name 2.ext", "name 3.ext"... when that is taken (by a file or by a
    // download still under way); the name is reduced to its last component so a download cannot
    // leave the folder, and loses its leading dots so it is never hidden.
    static QString freePathIn(const QString &folder, const QString &name);

    // The next download of `url` goes to `path` exactly (a place the user chose in a save
    // panel) instead of the Downloads folder.
    static void expectDownloadTo(const QUrl &url, const QString &path);

    // Replaces the progress window (tests): called with each accepted download.
    static void setProgressShownHook(std::function<void(QWebEngineDownloadRequest *)> hook);

private:
    explicit WebDownloads(QObject *parent);
    void downloadRequested(QWebEngineDownloadRequest *download);
    // Starts the download: the progress window, and the name kept until it ends.
    void start(QWebEngineDownloadRequest *download, const QString &path);
    // Asks whether the page may save files; its downloads wait outside Downloads for the answer.
    void askForPage(QWebEnginePage *page, QWebEngineDownloadRequest *download, const QString &path);
    bool burstAllowed(QWebEnginePage *page);
};
