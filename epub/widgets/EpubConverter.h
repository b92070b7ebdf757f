#pragma once
#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class QProgressDialog;
class QTemporaryDir;
class QTimer;
class QWebEnginePage;
class QWebEngineProfile;
class QWidget;
class EpubRequestFilter;

// Hears how a book conversion ended. Main thread.
class EPubConverterDelegate
{
public:
    virtual ~EPubConverterDelegate() = default;
    // The joined PDF is complete at pdfPath.
    virtual void conversionComplete(const QString &pdfPath) = 0;
    // The conversion ended without a PDF; reason is for the user, empty when the user cancelled.
    virtual void conversionFailed(const QString &reason) = 0;
};

// Turns an ePub (or ".ibooks") book into one PDF: the book is unpacked into a private folder,
// each page of its reading order is printed by the web engine and the pages are joined in reading
// order at the destination. Runs on the main thread, driven by page loads and timers; make it with
// new as a child of the owner's object so that it goes (and stops) with the owner. Tells its owner
// once, from the event loop, and then deletes itself later.
class EpubConverter : public QObject
{
    Q_OBJECT
public:
    explicit EpubConverter(QObject *parent = nullptr);
    ~EpubConverter() override;

    // Starts converting bookPath. The private work folder is made inside temporaryFolder and
    // removed when the conversion ends; destination is written only when the joined PDF is
    // complete. False with errorText when the book cannot be read (the owner is then not told).
    bool convertEpub(const QString &bookPath, const QString &temporaryFolder, const QString &destination,
                     EPubConverterDelegate *owner, QString *errorText = nullptr);
    // Ends a running conversion: nothing is written and the owner hears conversionFailed("").
    void cancel();
    // A progress window with Cancel over parent while the book converts.
    void showProgress(QWidget *parent);

    // How long one page may take to load, and then to print, before the conversion fails
    // (milliseconds); set before convertEpub.
    void setPageTimeout(int msecs) { m_pageTimeout = msecs; }
    // The private work folder while a conversion runs; empty otherwise.
    QString workFolder() const;

signals:
    void progressChanged(int pagesDone, int pagesTotal);

private:
    struct PageJob
    {
        QPointer<QWebEnginePage> page;
        int index = -1; // the book page it loads or prints; -1 while idle
        QDeadlineTimer deadline;
        bool printing = false;
    };

    void startPages();
    void pageLoaded(QWebEnginePage *page, bool ok);
    void pagePrinted(QWebEnginePage *page, bool ok);
    void pageDone(PageJob &job);
    PageJob *jobFor(QWebEnginePage *page);
    void checkDeadlines();
    void joinPages();
    void end(bool complete, const QString &reason);
    void releasePages();
    void updateProgress();

    enum class State
    {
        Idle,
        Converting,
        Ended
    };
    State m_state = State::Idle;
    EPubConverterDelegate *m_owner = nullptr;
    QString m_destination;
    std::unique_ptr<QTemporaryDir> m_workFolder;
    QStringList m_pages;         // page files in reading order
    QStringList m_pdfs;          // one PDF path per page, same order
    std::vector<bool> m_printed; // per page: its PDF was written (false: skipped)
    int m_nextPage = 0;
    int m_pagesDone = 0;
    std::vector<PageJob> m_jobs; // page objects, at most kMaxPagesAtOnce
    int m_pageTimeout = 60000;
    QWebEngineProfile *m_profile = nullptr;
    EpubRequestFilter *m_filter = nullptr;
    QTimer *m_watchdog = nullptr;
    QPointer<QProgressDialog> m_progress;
};
