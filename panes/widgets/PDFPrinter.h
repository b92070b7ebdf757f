#pragma once
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QTimer>

#include <memory>

class BookPrintReports;
class PDFPaneView;
class QPainter;
class QPdfWriter;
class QProcess;
class QTemporaryFile;

// Prints a book pane's PDF: the book's own pages as they are, one printed page each, with each
// page's highlights and ink laid over it as vector drawing, so the printout keeps the book's text
// (searchable, sharp) and stays small. Runs in the background: the marks are drawn here one page
// per turn of the event loop into a PDF of marks; the PDF helper process (tonequill-pdf-helper)
// then reads the book, which is outside input, and lays the marks over its pages, under a time
// limit; the result is put in place of the chosen file, or handed to the print system with `lp`.
// `progress` follows the run; `finished` ends it unless it was cancelled. Made for one print run
// by the pane; main thread.
class PDFPrinter : public QObject
{
    Q_OBJECT
public:
    // The helper is ended when it reports nothing (no page done) for this long.
    static constexpr int kHelperSilenceLimitMs = 20000;
    // The print system takes the printout within this time, or the run fails.
    static constexpr int kSpoolLimitMs = 60000;

    // `bookPath`: the book's file, read again by the helper; `password`: the one it was opened with.
    PDFPrinter(PDFPaneView *target, QString bookPath, QString password, QObject *parent = nullptr);
    ~PDFPrinter() override; // cancels a run that is still going

    // The number of pages to print (every page of the book).
    int knowsPageRange() const;
    // The page size in points of page n (from 1); the zero rectangle for a page the book lacks.
    QRectF rectForPage(int n) const;
    // Draws page n's marks (from 1): its highlights and its ink, into target in the painter's units.
    void drawRect(QPainter &painter, int n, const QRectF &target);

    // Starts printing into a PDF file, which is replaced only once the printout is whole.
    void printToPdfFile(const QString &path);
    // Starts printing on the system printer `printer` (its print-system name), `copies` times,
    // with `title` as the job's name.
    void printOnPrinter(const QString &printer, const QString &title, int copies = 1);
    // Stops the run and removes what it wrote; `finished` is not sent.
    void cancel();

    bool isRunning() const { return m_running; }
    // Why the run failed; empty while it runs or after it printed.
    QString errorText() const { return m_error; }
    // The silence after which the helper is ended (tests shorten it).
    void setHelperSilenceLimit(int ms) { m_helperLimit.setInterval(ms); }

    // The name a printout of the book at `bookPath` is given: the book's own file name, without
    // the prefix its copy in a note carries; the note's name `noteName` when it holds the whole of
    // a name the copy shortened, or when nothing of the copy's name is left.
    static QString printedName(const QString &bookPath, const QString &noteName);

signals:
    // `done` of `total` steps (each page counts twice: its marks, then its place in the printout).
    void progress(int done, int total);
    void finished(bool ok);

private:
    void start();
    void drawNextPage();
    void startHelper();
    void readHelper();
    void helperEnded(int exitCode, bool crashed);
    void helperTimedOut();
    void deliver();
    void fail(const QString &why);
    void finish(bool ok);
    void releaseProcess(QProcess *&process);
    void cleanUp();

    QPointer<PDFPaneView> m_target;
    QString m_bookPath;
    QString m_password;
    QString m_destination;   // the PDF file asked for; empty when printing on a printer
    QString m_printer;       // the printer asked for
    QString m_title;
    int m_copies = 1;
    int m_pages = 0;
    int m_marksDrawn = 0;
    bool m_running = false;
    QString m_error;
    std::unique_ptr<QTemporaryFile> m_marks;
    std::unique_ptr<QPdfWriter> m_writer;
    std::unique_ptr<QPainter> m_painter;
    std::unique_ptr<QTemporaryFile> m_output;
    QProcess *m_helper = nullptr;
    QProcess *m_spooler = nullptr;
    std::unique_ptr<BookPrintReports> m_reports;
    QTimer m_step;
    QTimer m_helperLimit;
    QTimer m_spoolLimit;
};
