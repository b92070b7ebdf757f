#include "EpubConverter.h"

#include "EpubLog.h"
#include "EpubPackage.h"
#include "EpubPdfJoiner.h"
#include "EpubRequestFilter.h"
#include "EpubUnpacker.h"
#include "WebEngineStartup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <algorithm>
#include <utility>

namespace {

// The web engine shares its drawing contexts with the widgets; that must be said before the
// application object is made. Loaded later, as part of the web module, this code finds it said
// by the program (asking again then would only warn).
void shareContextsBeforeTheApplication()
{
    if (!QCoreApplication::instance())
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}
Q_CONSTRUCTOR_FUNCTION(shareContextsBeforeTheApplication)

// Pages loading or printing at the same time; each holds a renderer.
constexpr int kMaxPagesAtOnce = 4;
// How often the page deadlines are looked at (milliseconds).
constexpr int kWatchdogInterval = 100;

// The sheet each page is printed on: the local paper size, half-inch margins. A page longer than
// the sheet continues on further sheets; its content is laid out at the sheet's width.
QPageLayout sheetLayout()
{
    const QPageSize paper(QLocale::system().measurementSystem() == QLocale::ImperialUSSystem
                              ? QPageSize::Letter
                              : QPageSize::A4);
    return QPageLayout(paper, QPageLayout::Portrait, QMarginsF(36, 36, 36, 36), QPageLayout::Point);
}

// The engine ends the whole process when a page is deleted while it prints. A converter that ends
// or is deleted hands its pages, their profile and its request filter to this object. Pages that
// print are deleted when their print reports back (or after a grace period), the others at once
// from the event loop, never inside one of their own reports; the profile and filter go after the
// last page.
class RetiredPages : public QObject
{
public:
    RetiredPages(QWebEngineProfile *profile, QObject *filter, const QList<QWebEnginePage *> &pages,
                 const QList<QWebEnginePage *> &printing)
        : QObject(QCoreApplication::instance()), m_profile(profile)
    {
        profile->setParent(this);
        if (filter)
            filter->setParent(this);
        for (QWebEnginePage *page : pages) {
            page->setParent(this);
            m_pages << page;
            connect(page, &QObject::destroyed, this, [this, page] { forget(page); });
            if (printing.contains(page))
                connect(page, &QWebEnginePage::pdfPrintingFinished, page, &QObject::deleteLater);
            else
                page->deleteLater();
        }
        QTimer::singleShot(kGracePeriod, this, [this] {
            for (QWebEnginePage *page : std::as_const(m_pages))
                page->deleteLater();
        });
        // The engine shuts down in a clean-up routine of the application object's destructor,
        // before that object's children go; pages deleted after it crash the process. Clean-up
        // routines run last-added first, and the engine added its own when it started, before any
        // page existed, so this one runs before it.
        static const bool atTheEnd = [] {
            qAddPostRoutine([] { qDeleteAll(QList<RetiredPages *>(all())); });
            return true;
        }();
        (void)atTheEnd;
        all() << this;
        if (m_pages.isEmpty())
            deleteLater();
    }
    ~RetiredPages() override
    {
        all().removeOne(this);
        // At the application's end whatever still prints goes first, then its profile.
        const QList<QWebEnginePage *> pages = std::exchange(m_pages, {});
        qDeleteAll(pages);
        delete m_profile;
    }

private:
    static constexpr int kGracePeriod = 30000;

    static QList<RetiredPages *> &all()
    {
        static QList<RetiredPages *> retired;
        return retired;
    }

    void forget(QWebEnginePage *page)
    {
        if (m_pages.removeOne(page) && m_pages.isEmpty())
            deleteLater();
    }

    QList<QWebEnginePage *> m_pages;
    QWebEngineProfile *m_profile = nullptr;
};

} // namespace

EpubConverter::EpubConverter(QObject *parent) : QObject(parent) {}

EpubConverter::~EpubConverter()
{
    releasePages();
    if (m_progress)
        m_progress->deleteLater();
}

QString EpubConverter::workFolder() const
{
    return m_workFolder ? m_workFolder->path() : QString();
}

bool EpubConverter::convertEpub(const QString &bookPath, const QString &temporaryFolder,
                                const QString &destination, EPubConverterDelegate *owner, QString *errorText)
{
    const auto refuse = [&](const QString &reason) {
        qCWarning(lcEpub) << "cannot convert book" << bookPath << reason;
        if (errorText)
            *errorText = reason;
        if (m_state == State::Idle) {
            m_state = State::Ended;
            m_workFolder.reset();
            if (m_progress)
                m_progress->deleteLater();
        }
        return false;
    };
    if (m_state != State::Idle)
        return refuse(tr("This converter has already converted a book."));
    // The pages are printed by the web engine; it must not end the process as it starts.
    QString engineRefusal;
    if (!WebEngineStartup::mayStart(&engineRefusal))
        return refuse(engineRefusal);
    if (!QFileInfo(bookPath).isFile())
        return refuse(tr("The book file could not be found."));
    if (destination.isEmpty())
        return refuse(tr("There is no place to write the book's PDF."));
    if (!QDir().mkpath(temporaryFolder))
        return refuse(tr("The folder %1 could not be made.").arg(temporaryFolder));
    m_workFolder =
        std::make_unique<QTemporaryDir>(QDir(temporaryFolder).filePath(QStringLiteral("epub-XXXXXX")));
    if (!m_workFolder->isValid())
        return refuse(tr("A work folder could not be made in %1.").arg(temporaryFolder));

    const QString bookFolder = QDir(m_workFolder->path()).filePath(QStringLiteral("book"));
    QString why;
    if (!EpubUnpacker::unpack(bookPath, bookFolder, &why))
        return refuse(why);
    const std::optional<QStringList> pages = EpubPackage::pagesInReadingOrder(bookFolder, &why);
    if (!pages)
        return refuse(why);
    if (pages->isEmpty())
        return refuse(tr("The book has no pages to show."));

    m_state = State::Converting;
    m_owner = owner;
    m_destination = destination;
    m_pages = *pages;
    m_printed.assign(size_t(m_pages.size()), false);
    for (qsizetype i = 0; i < m_pages.size(); ++i)
        m_pdfs << QDir(m_workFolder->path())
                      .filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) + ".pdf");

    // A private profile that keeps nothing on disk, runs no scripts and loads only the book's files.
    m_profile = new QWebEngineProfile(this);
    m_filter = new EpubRequestFilter(bookFolder, this);
    m_profile->setUrlRequestInterceptor(m_filter);
    m_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    m_profile->setSpellCheckEnabled(false);
    QWebEngineSettings *settings = m_profile->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    settings->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    settings->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
    settings->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);

    m_watchdog = new QTimer(this);
    m_watchdog->setInterval(kWatchdogInterval);
    connect(m_watchdog, &QTimer::timeout, this, &EpubConverter::checkDeadlines);
    m_watchdog->start();

    qCInfo(lcEpub) << "converting book" << bookPath << "pages" << m_pages.size() << "into" << destination;
    updateProgress();
    startPages();
    return true;
}

void EpubConverter::startPages()
{
    // Each page object loads and prints one book page after another: a new page object costs a
    // renderer start, many times the work of laying out a chapter.
    while (m_state == State::Converting && m_nextPage < m_pages.size()) {
        auto idle = std::find_if(m_jobs.begin(), m_jobs.end(), [](const PageJob &j) { return j.index < 0; });
        if (idle == m_jobs.end()) {
            if (int(m_jobs.size()) >= kMaxPagesAtOnce)
                return;
            auto *page = new QWebEnginePage(m_profile, this);
            connect(page, &QWebEnginePage::loadFinished, this,
                    [this, page](bool ok) { pageLoaded(page, ok); });
            connect(page, &QWebEnginePage::pdfPrintingFinished, this,
                    [this, page](const QString &, bool ok) { pagePrinted(page, ok); });
            m_jobs.push_back({page, -1, {}, false});
            idle = m_jobs.end() - 1;
        }
        idle->index = m_nextPage++;
        idle->printing = false;
        idle->deadline = QDeadlineTimer(m_pageTimeout);
        qCDebug(lcEpub) << "loading page" << idle->index << m_pages.at(idle->index);
        idle->page->load(QUrl::fromLocalFile(m_pages.at(idle->index)));
    }
}

EpubConverter::PageJob *EpubConverter::jobFor(QWebEnginePage *page)
{
    const auto job = std::find_if(m_jobs.begin(), m_jobs.end(),
                                  [page](const PageJob &j) { return j.page == page && j.index >= 0; });
    return job == m_jobs.end() ? nullptr : &*job;
}

void EpubConverter::pageLoaded(QWebEnginePage *page, bool ok)
{
    PageJob *job = m_state == State::Converting ? jobFor(page) : nullptr;
    // One report per load; a later one (the page navigating itself while it prints) is ignored.
    if (!job || job->printing)
        return;
    qCDebug(lcEpub) << "page" << job->index << "loaded" << ok;
    if (!ok) {
        // A page the book names but that cannot be read (missing, damaged) is left out; the rest
        // of the book is still worth reading.
        qCWarning(lcEpub) << "page did not load, left out:" << m_pages.at(job->index);
        pageDone(*job);
        return;
    }
    job->printing = true;
    job->deadline = QDeadlineTimer(m_pageTimeout);
    page->printToPdf(m_pdfs.at(job->index), sheetLayout());
}

void EpubConverter::pagePrinted(QWebEnginePage *page, bool ok)
{
    PageJob *job = m_state == State::Converting ? jobFor(page) : nullptr;
    if (!job || !job->printing)
        return;
    qCDebug(lcEpub) << "page" << job->index << "printed" << ok;
    if (!ok || !QFileInfo(m_pdfs.at(job->index)).isFile()) {
        end(false, tr("The page “%1” of the book could not be printed.")
                       .arg(QFileInfo(m_pages.at(job->index)).fileName()));
        return;
    }
    m_printed[size_t(job->index)] = true;
    pageDone(*job);
}

void EpubConverter::pageDone(PageJob &job)
{
    job.index = -1;
    job.printing = false;
    ++m_pagesDone;
    updateProgress();
    if (m_pagesDone == m_pages.size())
        joinPages();
    else
        startPages();
}

void EpubConverter::checkDeadlines()
{
    if (m_state != State::Converting)
        return;
    for (const PageJob &job : m_jobs) {
        if (job.index >= 0 && job.deadline.hasExpired()) {
            qCWarning(lcEpub) << "page timed out:" << m_pages.at(job.index);
            end(false, tr("The page “%1” of the book did not load in time.")
                           .arg(QFileInfo(m_pages.at(job.index)).fileName()));
            return;
        }
    }
}

void EpubConverter::joinPages()
{
    QStringList pdfs;
    for (qsizetype i = 0; i < m_pdfs.size(); ++i) {
        if (m_printed[size_t(i)])
            pdfs << m_pdfs.at(i);
    }
    if (pdfs.isEmpty()) {
        end(false, tr("None of the book's pages could be read."));
        return;
    }
    QString why;
    const int pages = EpubPdfJoiner::join(pdfs, m_destination, &why);
    if (pages < 0) {
        end(false, why);
        return;
    }
    qCInfo(lcEpub) << "book written to" << m_destination << pages << "PDF pages from" << pdfs.size()
                   << "book pages";
    end(true, QString());
}

void EpubConverter::cancel()
{
    if (m_state != State::Converting)
        return;
    qCInfo(lcEpub) << "book conversion cancelled";
    end(false, QString());
}

void EpubConverter::releasePages()
{
    QList<QWebEnginePage *> printing;
    for (PageJob &job : m_jobs) {
        if (!job.page)
            continue;
        job.page->disconnect(this);
        if (job.index >= 0 && job.printing)
            printing << job.page;
        else
            job.page->triggerAction(QWebEnginePage::Stop);
    }
    m_jobs.clear();
    if (!m_profile)
        return;
    new RetiredPages(m_profile, m_filter,
                     findChildren<QWebEnginePage *>(Qt::FindDirectChildrenOnly), printing);
    m_profile = nullptr;
    m_filter = nullptr;
}

void EpubConverter::end(bool complete, const QString &reason)
{
    if (m_state != State::Converting)
        return;
    m_state = State::Ended;
    m_watchdog->stop();
    releasePages();
    m_workFolder.reset();
    if (m_progress)
        m_progress->deleteLater();

    // The owner hears from the event loop, never from inside a page's or a window's report, so that
    // it may delete the converter (or itself) in the callback.
    QMetaObject::invokeMethod(
        this,
        [this, complete, reason] {
            const QPointer<EpubConverter> self(this);
            if (m_owner) {
                if (complete)
                    m_owner->conversionComplete(m_destination);
                else
                    m_owner->conversionFailed(reason);
            }
            if (self)
                deleteLater();
        },
        Qt::QueuedConnection);
}

void EpubConverter::updateProgress()
{
    const int total = int(m_pages.size());
    if (m_state == State::Converting)
        emit progressChanged(m_pagesDone, total);
    if (!m_progress)
        return;
    if (m_state != State::Converting) {
        m_progress->setLabelText(tr("Opening the book…"));
        m_progress->setRange(0, 0);
        return;
    }
    m_progress->setLabelText(tr("Converting the book: %1 of %n page(s)", nullptr, total).arg(m_pagesDone));
    m_progress->setRange(0, total);
    m_progress->setValue(m_pagesDone);
}

void EpubConverter::showProgress(QWidget *parent)
{
    if (m_state == State::Ended || m_progress)
        return;
    m_progress = new QProgressDialog(parent);
    m_progress->setWindowTitle(tr("Converting Book"));
    m_progress->setAutoClose(false);
    m_progress->setAutoReset(false);
    m_progress->setMinimumDuration(0);
    m_progress->setWindowModality(Qt::NonModal);
    connect(m_progress, &QProgressDialog::canceled, this, &EpubConverter::cancel);
    updateProgress();
    m_progress->show();
}
