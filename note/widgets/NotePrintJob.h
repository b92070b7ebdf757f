#pragma once
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QTimer>

#include <memory>

class PaperPrintPages;
class PrintingCopy;
class QProgressDialog;
class QWidget;
class SheetTarget;

// One print or PDF export of a note, run in the background from the event loop: it waits for the
// printing copy's PDF paper to open if it has not, asks the paper's pages of its helpers ahead of
// the drawing, and draws the sheets on the target one layer per turn of the event loop (a paper
// page is drawn when it has come), so the note and every other window go on taking input. A
// progress window with Cancel shows after a moment; Cancel, or destroying the job (its note
// window closing, the application quitting), leaves no file and sends nothing to the printer.
// Owned by the note window that started it (a child); main thread.
class NotePrintJob : public QObject
{
    Q_OBJECT
public:
    // The progress window shows once the job has run this long, ms.
    static constexpr int kProgressDelayMs = 400;

    // `copy` is the printing copy `target` draws; `progressParent` holds the progress window
    // (none when null).
    NotePrintJob(std::unique_ptr<PrintingCopy> copy, std::unique_ptr<SheetTarget> target,
                 QWidget *progressParent, QObject *parent = nullptr);
    ~NotePrintJob() override;

    // Begins on the next turn of the event loop. A paper that opens between the making and the
    // start (while the print panel is up) is laid out at once.
    void start();
    // Stops the job writing nothing; finished() follows with no reason.
    void cancel();
    bool isRunning() const { return m_state != State::Done; }
    // The progress window while it is shown, else null (for tests).
    QProgressDialog *progress() const;

signals:
    // The job ended: written (`ok`), failed (the reason in `errorText`) or cancelled (no reason).
    // `noticeText` says what paper was left out of a written file.
    void finished(bool ok, const QString &errorText, const QString &noticeText);

private:
    enum class State
    {
        Idle,
        OpeningPaper,
        Begin,
        SheetStart,
        PaperPage,
        SheetEnd,
        Finish,
        Done
    };

    void schedule();
    void step();
    void paperOpened(bool ok);
    void end(bool ok, const QString &errorText);
    void showProgress();
    void setLabel(const QString &text);

    // Destroyed in reverse: the pages and the target before the copy they draw from. All three go
    // when the job ends.
    std::unique_ptr<PrintingCopy> m_copy;
    std::unique_ptr<SheetTarget> m_target;
    std::unique_ptr<PaperPrintPages> m_pages;
    QPointer<QWidget> m_progressParent;
    QPointer<QProgressDialog> m_progress;
    QTimer m_stepTimer;
    QTimer m_progressDelay;
    State m_state = State::Idle;
    QString m_label;
    QList<QRectF> m_sheets;
    QList<int> m_firstPageOfSheet; // index into the paper's pages where each sheet's begin
    int m_sheet = 0;               // the sheet being drawn
    int m_page = 0;                // the next paper page to draw (index into the job's pages)
};
