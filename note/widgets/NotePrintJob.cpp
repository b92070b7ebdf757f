/*
 * Draws a note's sheets in a chain of small steps, each fired by a zero-length timer so the event
 * loop runs in between. start() sets the chain going, right away or once paperOpened() has
 * answered; step() does one piece of work for m_state, moves the state on and calls schedule()
 * again. The chain pauses in PaperPage while a page image is not there yet, until answered()
 * restarts it. Failure, cancelling and success leave through end(), which frees the pages, target
 * and copy before it emits finished().
 */
#include "NotePrintJob.h"

#include <QImage>
#include <QProgressDialog>
#include <QWidget>

#include <optional>

#include "Background.h"
#include "MPDFView.h"
#include "NoteLog.h"
#include "PageSheet.h"
#include "PaperPrintPages.h"
#include "PrintingCopy.h"
#include "SheetTarget.h"

NotePrintJob::NotePrintJob(std::unique_ptr<PrintingCopy> copy, std::unique_ptr<SheetTarget> target,
                           QWidget *progressParent, QObject *parent)
    : QObject(parent), m_copy(std::move(copy)), m_target(std::move(target)), m_progressParent(progressParent)
{
    m_pages = std::make_unique<PaperPrintPages>(m_target->views().paper ? m_target->views().paper->pdfView()
                                                                        : nullptr);
    connect(m_pages.get(), &PaperPrintPages::paperOpened, this, &NotePrintJob::paperOpened);
    // A page's answer lets the drawing go on; not from inside the cache's own signal.
    connect(m_pages.get(), &PaperPrintPages::answered, this, [this] {
        if (m_state == State::PaperPage)
            schedule();
    });
    m_stepTimer.setSingleShot(true);
    m_stepTimer.setInterval(0);
    connect(&m_stepTimer, &QTimer::timeout, this, &NotePrintJob::step);
    m_progressDelay.setSingleShot(true);
    m_progressDelay.setInterval(kProgressDelayMs);
    connect(&m_progressDelay, &QTimer::timeout, this, &NotePrintJob::showProgress);
}

NotePrintJob::~NotePrintJob()
{
    // isRunning() is also true in Idle, so the first test keeps an unstarted job from cancelling
    // output it never opened. After Done the target is already freed and the second test keeps it
    // from being used.
    if (m_state != State::Idle && isRunning()) {
        qCInfo(lcNote) << "print job ended before it was done: nothing written";
        m_target->cancel();
    }
    delete m_progress;
}

QProgressDialog *NotePrintJob::progress() const
{
    return m_progress;
}

void NotePrintJob::start()
{
    if (m_state != State::Idle)
        return;
    m_progressDelay.start();
    if (m_pages->isPaperOpening()) {
        m_state = State::OpeningPaper;
        setLabel(tr("Opening the PDF paper…"));
        return;
    }
    m_state = State::Begin;
    schedule();
}

void NotePrintJob::cancel()
{
    if (!isRunning())
        return;
    m_target->cancel();
    end(false, QString());
}

void NotePrintJob::schedule()
{
    // A timer already waiting is left alone, so several answers in one turn lead to a single step.
    if (!m_stepTimer.isActive())
        m_stepTimer.start();
}

void NotePrintJob::paperOpened(bool ok)
{
    // Also before the start, while the print panel is up.
    if (m_state != State::Idle && m_state != State::OpeningPaper)
        return;
    // Laid out again with the paper's pages; the sheets are cut again for them.
    if (ok) {
        m_copy->forceUpdateOfTextForPrinting();
        m_target->pageLaidOut();
    }
    // A paper that failed to open still lets the job begin, with the layout it has.
    if (m_state == State::OpeningPaper) {
        m_state = State::Begin;
        schedule();
    }
}

// One step of the work per call: opening the output, starting a sheet, one paper page, the
// layers over the paper, completing the output.
void NotePrintJob::step()
{
    if (m_state == State::Idle || m_state == State::OpeningPaper || m_state == State::Done)
        return;
    const PageSheet::Views views = m_target->views();
    QString why;
    switch (m_state) {
    case State::Idle:
    case State::OpeningPaper:
    case State::Done:
        return;
    case State::Begin: {
        if (!m_target->begin(&why)) {
            end(false, why);
            return;
        }
        m_sheets = m_target->sheetsToDraw();
        QList<MPDFView::PrintedPage> pages;
        for (const QRectF &sheet : std::as_const(m_sheets)) {
            // One flat page list serves all the sheets. Sheets with 2, 0 and 3 paper pages give 0,
            // 2, 2 here and 5 after the loop; that extra entry lets the last sheet find its end at
            // m_sheet + 1.
            m_firstPageOfSheet << int(pages.size());
            pages << PageSheet::paperPagesIn(views, sheet, m_target->paperScale());
        }
        m_firstPageOfSheet << int(pages.size());
        m_pages->setPages(pages);
        if (m_progress)
            m_progress->setRange(0, int(m_sheets.size()));
        m_sheet = 0;
        m_page = 0;
        m_state = m_sheets.isEmpty() ? State::Finish : State::SheetStart;
        break;
    }
    case State::SheetStart:
        // By now the output is open, so a failure cancels it before ending. A failed begin() needs
        // no cancel() with NotePrintOperation, which has already dropped its own file.
        if (!m_target->beginSheet(m_sheet, &why)) {
            m_target->cancel();
            end(false, why);
            return;
        }
        PageSheet::drawUnderPaperPages(m_target->painter(), views, m_sheets.at(m_sheet));
        m_state = State::PaperPage;
        break;
    case State::PaperPage: {
        // m_page runs on across sheets and is not set back. With first pages 0, 2, 2, 5, sheet 1
        // starts at m_page 2 and also ends at 2, so it goes straight to SheetEnd.
        if (m_page >= m_firstPageOfSheet.at(m_sheet + 1)) {
            m_state = State::SheetEnd;
            break;
        }
        const std::optional<QImage> image = m_pages->take(m_page);
        if (!image) {
            // Waits for answered().
            const MPDFView::PrintedPage &page = m_pages->pages().at(m_page);
            setLabel(tr("Preparing page %1 of the PDF paper…").arg(page.page + 1));
            return;
        }
        PageSheet::drawPaperPage(m_target->painter(), views, m_sheets.at(m_sheet),
                                 m_pages->pages().at(m_page).page, *image);
        ++m_page;
        break;
    }
    case State::SheetEnd:
        PageSheet::drawOverPaperPages(m_target->painter(), views, m_sheets.at(m_sheet));
        m_target->endSheet();
        ++m_sheet;
        m_state = m_sheet < m_sheets.size() ? State::SheetStart : State::Finish;
        if (m_progress)
            m_progress->setValue(m_sheet);
        break;
    case State::Finish:
        // end() takes why by reference, so it sees the text finish() wrote whichever argument is
        // evaluated first.
        end(m_target->finish(&why), why);
        return;
    }
    if (m_state == State::SheetStart)
        setLabel(tr("Printing sheet %1 of %2…").arg(m_sheet + 1).arg(m_sheets.size()));
    schedule();
}

void NotePrintJob::end(bool ok, const QString &errorText)
{
    m_state = State::Done;
    m_stepTimer.stop();
    m_progressDelay.stop();
    // Later: this may run inside the progress window's own Cancel.
    if (m_progress)
        m_progress->deleteLater();
    // Read while m_pages still exists; it is freed just below.
    const QString notice = ok ? m_pages->notice() : QString();
    // The copy, its helpers and its working folder go now, not with the job.
    m_pages.reset();
    m_target.reset();
    m_copy.reset();
    // Comes last, when isRunning() is already false and no member is touched afterwards; step()
    // and cancel() also return right after end().
    emit finished(ok, errorText, notice);
}

void NotePrintJob::setLabel(const QString &text)
{
    m_label = text;
    if (m_progress)
        m_progress->setLabelText(text);
}

void NotePrintJob::showProgress()
{
    if (!m_progressParent || !isRunning() || m_progress)
        return;
    // Not modal: the note and the other windows take typing while the job runs.
    m_progress = new QProgressDialog(m_progressParent);
    m_progress->setWindowTitle(tr("Printing"));
    m_progress->setWindowModality(Qt::NonModal);
    // By default the window would reset and hide itself when the value reaches the maximum after
    // the last sheet, while finish() is still to run.
    m_progress->setAutoClose(false);
    m_progress->setAutoReset(false);
    m_progress->setMinimumDuration(0);
    // Until Begin has listed the sheets the total is unknown. A range of 0 to 0 makes Qt show a
    // busy bar, and Begin then sets the real range.
    if (m_sheets.isEmpty())
        m_progress->setRange(0, 0);
    else {
        m_progress->setRange(0, int(m_sheets.size()));
        m_progress->setValue(m_sheet);
    }
    m_progress->setLabelText(m_label);
    connect(m_progress, &QProgressDialog::canceled, this, &NotePrintJob::cancel);
    m_progress->show();
}
