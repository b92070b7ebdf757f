#pragma once
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSize>
#include <QString>

#include <functional>

class MPDFView;
class QEventLoop;
class QProgressDialog;
class QWidget;

// The pages of a printing copy's PDF paper for one print run or export, rendered by the paper's
// own helper processes (its page cache) as the sheets are drawn, so that the file is never read in
// the application. While a page is rendered the event loop goes on (nothing waits for the helper
// but this run), and after a moment a progress window with Cancel shows. A page whose helper fails
// or misses its time limit is left white, and the run says so (notice()). Lives on the stack of
// one run; main thread.
class PaperPrintPages : public QObject
{
    Q_OBJECT
public:
    // Waiting shows the progress window after this long, ms.
    static constexpr int kProgressDelayMs = 400;

    // `paper`: the copy's PDF paper, or null for a page without one; `progressParent` holds the
    // progress window (none when null).
    PaperPrintPages(MPDFView *paper, QWidget *progressParent);
    ~PaperPrintPages() override;

    // Waits for the paper's helper to answer its open if it has not yet (the copy read a file that
    // changed since the note's paper opened it). True when the paper opened now, so that the copy
    // is laid out again with its pages; false when there was nothing to wait for, when it could not
    // be opened (the paper is left out, with a notice) or when the run was cancelled.
    bool waitForPaper();
    // The page at these pixels, rendered now if it is not at hand; null when it could not be or
    // the run was cancelled.
    QImage image(int page, const QSize &pixels);
    std::function<QImage(int, const QSize &)> images()
    {
        return [this](int page, const QSize &pixels) { return image(page, pixels); };
    }

    // The user pressed Cancel (or the application is quitting): the run stops and writes nothing.
    bool isCancelled() const { return m_cancelled; }
    // Cancels as the progress window's Cancel does (for tests).
    void cancel();
    // What to tell the user once the run is done: empty unless paper was left out.
    QString notice() const;
    // The progress window while it is shown, else null (for tests).
    QProgressDialog *progress() const;

signals:
    // A wait began (the helper is asked for the paper or a page).
    void waiting();

private:
    // Runs the event loop until `done` holds or the run is cancelled.
    void waitUntil(const std::function<bool()> &done, const QString &label);

    QPointer<MPDFView> m_paper;
    QPointer<QWidget> m_progressParent;
    QPointer<QProgressDialog> m_progress;
    QEventLoop *m_loop = nullptr; // while waiting
    bool m_cancelled = false;
    bool m_paperUnread = false;
    QSet<int> m_blankPages; // pages left white
};
