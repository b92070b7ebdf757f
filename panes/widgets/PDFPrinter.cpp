#include "PDFPrinter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "BookPrintReports.h"
#include "Drawing.h"
#include "PDFPaneView.h"
#include "PanesLog.h"
#include "PdfHelperProcess.h"

PDFPrinter::PDFPrinter(PDFPaneView *target, QString bookPath, QString password, QObject *parent)
    : QObject(parent), m_target(target), m_bookPath(std::move(bookPath)), m_password(std::move(password))
{
    // One page of marks per turn of the event loop: the application goes on between pages.
    m_step.setInterval(0);
    connect(&m_step, &QTimer::timeout, this, &PDFPrinter::drawNextPage);
    m_helperLimit.setSingleShot(true);
    m_helperLimit.setInterval(kHelperSilenceLimitMs);
    connect(&m_helperLimit, &QTimer::timeout, this, &PDFPrinter::helperTimedOut);
    m_spoolLimit.setSingleShot(true);
    m_spoolLimit.setInterval(kSpoolLimitMs);
    connect(&m_spoolLimit, &QTimer::timeout, this, [this] {
        qCWarning(lcPanes) << "the print system did not take the book in time";
        fail(tr("The print system did not take the book in time."));
    });
}

PDFPrinter::~PDFPrinter()
{
    cleanUp();
}

int PDFPrinter::knowsPageRange() const
{
    const int n = m_target ? m_target->pageCount() : 0;
    qCDebug(lcPanes) << "Telling it there are" << n << "pages";
    return n;
}

QRectF PDFPrinter::rectForPage(int n) const
{
    if (!m_target || n < 1 || n > m_target->pageCount())
        return {};
    return QRectF(QPointF(0, 0), m_target->pageSize(n - 1));
}

void PDFPrinter::drawRect(QPainter &painter, int n, const QRectF &target)
{
    const QRectF page = rectForPage(n);
    if (page.isEmpty())
        return;
    const int index = n - 1;
    const double scale = target.width() / page.width();
    painter.save();
    m_target->paintOverlayForOutput(painter, index, target, scale, false);
    painter.restore();

    // The page's ink in page coordinates, whatever the zoom on screen.
    if (Drawing *ink = m_target->drawingForPage(index)) {
        const float screenScale = ink->scale();
        ink->setScale(1.0f);
        painter.save();
        painter.translate(target.topLeft());
        painter.scale(scale, scale);
        ink->printInRect(painter, page);
        painter.restore();
        ink->setScale(screenScale);
    }
}

QString PDFPrinter::printedName(const QString &bookPath, const QString &fallback)
{
    // A book's copy in a note is named by an upper-case UUID followed by the book's own name.
    static const QRegularExpression copyPrefix(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}"));
    QString name = QFileInfo(bookPath).completeBaseName();
    name.remove(copyPrefix);
    name = name.trimmed();
    if (name.isEmpty())
        return fallback;
    // The copy keeps only the first characters of a long name; a note named after the book (as
    // an import into a subject names it) has the whole name. A number the subject added to make
    // the note's name unique ("Lecture 3") is not part of the book's.
    const QString noteName = fallback.trimmed();
    static const QRegularExpression numbered(QStringLiteral("^ \\d+$"));
    if (noteName.size() > name.size() && noteName.startsWith(name) &&
        !numbered.match(noteName.mid(name.size())).hasMatch())
        return noteName;
    return name;
}

void PDFPrinter::printToPdfFile(const QString &path)
{
    m_destination = path;
    start();
}

void PDFPrinter::printOnPrinter(const QString &printer, const QString &title, int copies)
{
    m_printer = printer;
    m_title = title;
    m_copies = std::max(1, copies);
    start();
}

void PDFPrinter::start()
{
    m_running = true;
    m_error.clear();
    m_pages = knowsPageRange();
    if (m_pages <= 0) {
        fail(tr("The book has no pages to print."));
        return;
    }
    if (PdfHelperProcess::program().isEmpty()) {
        fail(tr("The program that reads books for printing is missing."));
        return;
    }
    if (m_destination.isEmpty() && QStandardPaths::findExecutable(QStringLiteral("lp")).isEmpty()) {
        fail(tr("The print system's “lp” command is not installed. Print the book to a PDF file instead."));
        return;
    }
    m_marks = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/tonequill-marks-XXXXXX.pdf"));
    if (!m_marks->open()) {
        fail(tr("A temporary file could not be written: %1").arg(m_marks->errorString()));
        return;
    }
    m_writer = std::make_unique<QPdfWriter>(m_marks.get());
    m_writer->setResolution(72);
    m_writer->setCreator(QCoreApplication::applicationName());
    m_writer->setPageLayout(
        QPageLayout(QPageSize(rectForPage(1).size(), QPageSize::Point), QPageLayout::Portrait, QMarginsF()));
    m_painter = std::make_unique<QPainter>();
    if (!m_painter->begin(m_writer.get())) {
        fail(tr("A temporary file could not be written."));
        return;
    }
    m_marksDrawn = 0;
    emit progress(0, 2 * m_pages);
    m_step.start();
}

void PDFPrinter::drawNextPage()
{
    if (!m_target) {
        fail(tr("The book was closed."));
        return;
    }
    // Stored highlights are drawn once the book's text helper has placed them (or given up),
    // looked at again a little later rather than on every turn of the event loop.
    if (m_target->isReadingHighlights()) {
        m_step.setInterval(20);
        return;
    }
    m_step.setInterval(0);
    const int page = m_marksDrawn + 1;
    if (page > 1) {
        m_writer->setPageLayout(QPageLayout(QPageSize(rectForPage(page).size(), QPageSize::Point),
                                            QPageLayout::Portrait, QMarginsF()));
        m_writer->newPage();
    }
    qCDebug(lcPanes) << "Rect for page" << page;
    drawRect(*m_painter, page, QRectF(QPointF(0, 0), QSizeF(m_painter->viewport().size())));
    ++m_marksDrawn;
    emit progress(m_marksDrawn, 2 * m_pages);
    if (!m_running) // cancelled from the progress
        return;
    if (m_marksDrawn < m_pages)
        return;
    m_step.stop();
    const bool drawn = m_painter->end();
    m_painter.reset();
    m_writer.reset();
    if (!drawn || !m_marks->flush()) {
        fail(tr("A temporary file could not be written."));
        return;
    }
    startHelper();
}

void PDFPrinter::startHelper()
{
    // The printout is written beside the file asked for (so it is moved over it whole), or into
    // the temporary folder for the print system.
    QString pattern;
    if (!m_destination.isEmpty()) {
        const QFileInfo target(m_destination);
        pattern = target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".XXXXXX");
    } else {
        pattern = QDir::tempPath() + QStringLiteral("/tonequill-print-XXXXXX.pdf");
    }
    m_output = std::make_unique<QTemporaryFile>(pattern);
    if (!m_output->open()) {
        fail(tr("“%1” could not be written: %2")
                 .arg(QDir::toNativeSeparators(m_destination.isEmpty() ? pattern : m_destination),
                      m_output->errorString()));
        return;
    }
    m_output->close();
    m_reports = std::make_unique<BookPrintReports>(m_pages);
    m_helper = new QProcess(this);
    m_helper->setProgram(PdfHelperProcess::program());
    m_helper->setArguments({QStringLiteral("--print-book"), m_bookPath, m_marks->fileName(), m_output->fileName(),
                            QString::number(m_pages)});
    m_helper->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(m_helper, &QProcess::readyReadStandardOutput, this, &PDFPrinter::readHelper);
    connect(m_helper, &QProcess::finished, this,
            [this](int code, QProcess::ExitStatus status) { helperEnded(code, status == QProcess::CrashExit); });
    connect(m_helper, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            qCWarning(lcPanes) << "the book print helper did not start";
            fail(tr("The program that reads books for printing could not be started."));
        }
    });
    m_helper->start();
    // The password goes on its pipe, never on the command line.
    m_helper->write(m_password.toUtf8() + '\n');
    m_helper->closeWriteChannel();
    m_helperLimit.start();
}

void PDFPrinter::readHelper()
{
    if (!m_helper || !m_reports)
        return;
    const int before = m_reports->pagesDone();
    if (!m_reports->take(m_helper->readAllStandardOutput())) {
        qCWarning(lcPanes) << "the book print helper's reports were refused";
        releaseProcess(m_helper);
        fail(tr("The book could not be read for printing: the program reading it ended unexpectedly."));
        return;
    }
    for (int page = before + 1; page <= m_reports->pagesDone(); ++page) {
        m_helperLimit.start(); // the helper moves on: its time starts again
        emit progress(m_pages + page, 2 * m_pages);
        if (!m_helper) // cancelled from the progress
            return;
    }
}

void PDFPrinter::helperEnded(int exitCode, bool crashed)
{
    if (!m_helper)
        return;
    readHelper();
    if (!m_helper) // cancelled from the progress, or its reports were refused
        return;
    m_helperLimit.stop();
    releaseProcess(m_helper);
    const QString error = m_reports->error();
    if (!crashed && exitCode == 0 && m_reports->done()) {
        deliver();
        return;
    }
    qCWarning(lcPanes) << "the book print helper failed:" << exitCode << crashed << error;
    if (error == QLatin1String("read"))
        fail(tr("The book could not be read for printing; it may be damaged."));
    else if (error == QLatin1String("pages"))
        fail(tr("The book's pages could not be read for printing; it may be damaged."));
    else if (error == QLatin1String("write"))
        fail(tr("The printout could not be written."));
    else if (error == QLatin1String("marks"))
        fail(tr("The highlights and ink could not be laid over the book."));
    else
        fail(tr("The book could not be read for printing: the program reading it ended unexpectedly."));
}

void PDFPrinter::helperTimedOut()
{
    qCWarning(lcPanes) << "the book print helper did not answer in time; ending it";
    releaseProcess(m_helper);
    fail(tr("The book could not be read for printing in time; it may be damaged."));
}

void PDFPrinter::deliver()
{
    if (!m_destination.isEmpty()) {
        m_output->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                 QFileDevice::ReadOther);
        // Moved over the file asked for in one step.
        if (std::rename(QFile::encodeName(m_output->fileName()).constData(),
                        QFile::encodeName(m_destination).constData()) != 0) {
            fail(tr("“%1” could not be written.").arg(QDir::toNativeSeparators(m_destination)));
            return;
        }
        m_output->setAutoRemove(false);
        m_output.reset();
        finish(true);
        return;
    }
    // The print system copies the printout when it takes the job: the file goes once `lp` ends.
    m_spooler = new QProcess(this);
    m_spooler->setProgram(QStandardPaths::findExecutable(QStringLiteral("lp")));
    m_spooler->setArguments({QStringLiteral("-d"), m_printer, QStringLiteral("-t"), m_title, QStringLiteral("-n"),
                             QString::number(m_copies), QStringLiteral("--"), m_output->fileName()});
    m_spooler->setProcessChannelMode(QProcess::ForwardedChannels);
    connect(m_spooler, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        m_spoolLimit.stop();
        releaseProcess(m_spooler);
        if (status == QProcess::NormalExit && code == 0) {
            finish(true);
            return;
        }
        qCWarning(lcPanes) << "lp refused the book:" << code;
        fail(tr("The printer “%1” did not take the book.").arg(m_printer));
    });
    connect(m_spooler, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            fail(tr("The print system's “lp” command could not be started."));
    });
    m_spooler->start();
    m_spoolLimit.start();
}

void PDFPrinter::fail(const QString &why)
{
    qCWarning(lcPanes) << "the book was not printed:" << why;
    m_error = why;
    finish(false);
}

void PDFPrinter::finish(bool ok)
{
    if (!m_running)
        return;
    cleanUp();
    emit finished(ok);
}

void PDFPrinter::cancel()
{
    if (m_running)
        qCInfo(lcPanes) << "book printing cancelled";
    cleanUp();
}

void PDFPrinter::cleanUp()
{
    m_running = false;
    m_step.stop();
    m_helperLimit.stop();
    m_spoolLimit.stop();
    releaseProcess(m_helper);
    releaseProcess(m_spooler);
    if (m_painter && m_painter->isActive())
        m_painter->end();
    m_painter.reset();
    m_writer.reset();
    // Temporary files go with their objects.
    m_marks.reset();
    m_output.reset();
}

void PDFPrinter::releaseProcess(QProcess *&process)
{
    if (!process)
        return;
    QProcess *ending = std::exchange(process, nullptr);
    ending->disconnect(this);
    if (ending->state() == QProcess::NotRunning) {
        ending->deleteLater();
        return;
    }
    // Killed and left to be reaped by the application object: nothing here waits for it.
    ending->setParent(QCoreApplication::instance());
    connect(ending, &QProcess::finished, ending, &QObject::deleteLater);
    ending->kill();
}
