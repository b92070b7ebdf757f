#include "SimplePDFView.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPdfDocument>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProgressDialog>
#include <QPushButton>
#include <QStandardPaths>
#include <QStyle>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>

#include <cmath>
#include <utility>

#include "BookPageMath.h"
#include "KVQNote.h"
#include "KVQNoteWindowInterface.h"
#include "NoteCommands.h"
#include "NoteSeeking.h"
#include "NoteUndoLists.h"
#include "PDFPrinter.h"
#include "PanesLog.h"
#include "PdfHelperProcess.h"
#include "TextStamping.h"
#include "UISegmentedControl.h"
#include "UndoItem.h"
#include "UniversalTimecode.h"

namespace {

QString problemText(QPdfDocument::Error error, const QString &name)
{
    switch (error) {
    case QPdfDocument::Error::IncorrectPassword:
        return SimplePDFView::tr("The book \"%1\" is protected by a password. Enter its password to show it. "
                                 "The note's text, stamps and recordings are kept.")
            .arg(name);
    case QPdfDocument::Error::UnsupportedSecurityScheme:
        return SimplePDFView::tr("The book \"%1\" is protected in a way this program cannot open. The note's "
                                 "text, stamps and recordings are kept.")
            .arg(name);
    case QPdfDocument::Error::FileNotFound:
        return SimplePDFView::tr("The book \"%1\" is missing from the note. The note's text, stamps and "
                                 "recordings are kept.")
            .arg(name);
    default:
        return SimplePDFView::tr(
                   "The book \"%1\" is damaged and cannot be shown. The note's text, stamps and "
                   "recordings are kept.")
            .arg(name);
    }
}

QString notAnsweringText()
{
    return SimplePDFView::tr("This book could not be opened.");
}

QString pagesFailedText()
{
    return SimplePDFView::tr("The pages of this book could not be shown: the program that draws them keeps "
                             "failing. The note's text, stamps and recordings are kept.");
}

QString notSearchedText()
{
    return SimplePDFView::tr("This book could not be searched.");
}

QString notSelectedText()
{
    return SimplePDFView::tr("The text of this book could not be selected.");
}

QString notPlacedText()
{
    return SimplePDFView::tr("The highlights of this book could not be shown. They are kept with the note.");
}

QString wrongPasswordText(const QString &name)
{
    return SimplePDFView::tr("The password for the book \"%1\" is not correct. The note's text, stamps and "
                             "recordings are kept.")
        .arg(name);
}

} // namespace

SimplePDFView::SimplePDFView(KVQNote *owner, QWidget *parent) : QWidget(parent), m_owner(owner)
{
    resize(400, 400);
    setMinimumSize(200, 150);

    m_frame = new PaneFrame(this, this, owner);
    connect(m_frame, &PaneFrame::forwardPressed, this, &SimplePDFView::forward);
    connect(m_frame, &PaneFrame::backPressed, this, &SimplePDFView::back);
    QWidget *strip = m_frame->strip();

    m_currentPage = new QLineEdit(strip);
    QFont fieldFont = m_currentPage->font();
    fieldFont.setPointSize(14);
    m_currentPage->setFont(fieldFont);
    m_currentPage->setAlignment(Qt::AlignRight);
    m_currentPage->setAccessibleName(tr("Page"));
    m_currentPage->installEventFilter(this);
    connect(m_currentPage, &QLineEdit::returnPressed, this, [this] {
        updatePage();
        m_currentPage->clearFocus();
    });
    m_pageTotal = new QLabel(QStringLiteral("/ --"), strip);
    m_pageTotal->setFont(fieldFont);

    m_highlightModes = new UISegmentedControl(
        {PaneFrame::drawnIcon([](QPainter &p) {
             QFont f = p.font();
             f.setPixelSize(26);
             f.setBold(true);
             p.setFont(f);
             p.drawText(QRectF(0, 0, 40, 40), Qt::AlignCenter, QStringLiteral("T"));
         }),
         PaneFrame::drawnIcon([](QPainter &p) {
             p.fillRect(QRectF(4, 14, 32, 12), QColor(255, 230, 0));
             p.drawLine(QPointF(8, 30), QPointF(32, 30));
         }),
         PaneFrame::drawnIcon([](QPainter &p) {
             p.fillRect(QRectF(2, 14, 24, 12), QColor(255, 230, 0));
             p.drawLine(QPointF(31, 12), QPointF(31, 28));
             p.drawLine(QPointF(23, 20), QPointF(39, 20));
         })},
        {tr("Text tool"), tr("Highlighter tool"), tr("Highlight and insert into notes")}, strip);
    m_highlightModes->setSelectedSegment(0);
    connect(m_highlightModes, &UISegmentedControl::selectedSegmentChanged, this, &SimplePDFView::changeMode);

    m_highlightColor = new QToolButton(strip);
    m_highlightColor->setAutoRaise(true);
    m_highlightColor->setIcon(ColorPanel::imageForIndex(0));
    m_highlightColor->setToolTip(tr("Highlight colour"));
    m_highlightColor->hide();
    connect(m_highlightColor, &QToolButton::clicked, this, &SimplePDFView::showColors);

    horizontal();

    search()->setOwner(this);
    connect(search(), &QLineEdit::returnPressed, this, &SimplePDFView::searchTextDidChange);
    connect(m_frame->findNextButton(), &QPushButton::clicked, this, [this] { findNext(); });

    // Single page, continuous, two pages side by side.
    m_displayModes =
        new UISegmentedControl({PaneFrame::drawnIcon([](QPainter &p) { p.drawRect(QRectF(11, 6, 18, 28)); }),
                                PaneFrame::drawnIcon([](QPainter &p) {
                                    p.drawRect(QRectF(11, 2, 18, 16));
                                    p.drawRect(QRectF(11, 22, 18, 16));
                                }),
                                PaneFrame::drawnIcon([](QPainter &p) {
                                    p.drawRect(QRectF(3, 8, 16, 24));
                                    p.drawRect(QRectF(21, 8, 16, 24));
                                })},
                               {tr("Single page"), tr("Continuous"), tr("Two pages")}, this);
    m_displayModes->setSelectedSegment(1);
    connect(m_displayModes, &UISegmentedControl::selectedSegmentChanged, this, [this](int segment) {
        if (!m_pdfview)
            return;
        static constexpr BookPageMath::DisplayMode modes[] = {
            BookPageMath::SinglePage, BookPageMath::SinglePageContinuous, BookPageMath::TwoUp};
        if (segment >= 0 && segment < 3)
            m_pdfview->setDisplayMode(modes[segment]);
        updateTime();
    });

    m_problemLabel = new QLabel(this);
    m_problemLabel->setWordWrap(true);
    m_problemLabel->setAlignment(Qt::AlignCenter);
    m_problemLabel->setMargin(20);
    m_problemLabel->hide();
    m_passwordButton = new QPushButton(tr("Enter Password…"), this);
    m_passwordButton->hide();
    connect(m_passwordButton, &QPushButton::clicked, this, [this] { askPassword(); });

    m_colorPanel = new ColorPanel(nullptr);
    m_colorPanel->setParent(this, Qt::Popup);
    m_colorPanel->setOwner(this);
    m_colorPanel->hide();

    connect(m_frame, &PaneFrame::tick, this, &SimplePDFView::updateTime);
    setNoteMode(NoteMode::Selection);
    layOut();
    startTimer();
}

SimplePDFView::~SimplePDFView()
{
    endTimer();
    QWidget *strip = m_frame->strip();
    // The note's tool control is only lent: it must not go down with the strip.
    if (m_guestTools && strip && m_guestTools->parentWidget() == strip) {
        m_guestTools->hide();
        m_guestTools->setParent(nullptr);
    }
    if (m_owner)
        m_owner->paneWillClose(this);
    // A strip lent to a tab's pane goes with this pane.
    if (strip && strip->parentWidget() != this)
        delete strip;
    // The view's overlays refer to this pane as their note until they go.
    m_pdfview.reset();
    m_retiredViews.clear();
}

KVQNote *SimplePDFView::owner() const
{
    return m_owner;
}

// ---------------------------------------------------------------------------------------------
// Layout

void SimplePDFView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layOut();
}

void SimplePDFView::layOut()
{
    const int w = width();
    const int h = height();
    QWidget *strip = m_frame->strip();
    if (strip->parentWidget() == this) {
        strip->setGeometry(0, 0, w, PaneFrame::kToolSectionHeight);
        // Resident but not lent (its tab is not shown): nothing of it is in the way.
        strip->setVisible(!m_isResidentInTab);
    }
    // Strip positions are measured from its top here (the strip is 42 high: y = 42 - y' - height).
    m_currentPage->setGeometry(96, 9, 40, 22);
    m_pageTotal->setGeometry(140, 9, 70, 22);
    layOutStripTools();
    // In a tab the strip is lent to the tab's pane: the search row is the top edge.
    const int rowHeight = PaneFrame::kSearchRowHeight;
    const int searchY = m_isResidentInTab ? 0 : PaneFrame::kToolSectionHeight;
    const int modesWidth = 90;
    search()->setGeometry(4, std::max(0, searchY), std::max(40, w - 104 - modesWidth), rowHeight);
    m_frame->findNextButton()->setGeometry(search()->geometry().right() + 1, std::max(0, searchY - 1), 100,
                                           rowHeight);
    m_displayModes->setGeometry(w - modesWidth, searchY, modesWidth, rowHeight);
    const int top = searchY + rowHeight;
    const QRect content(0, top, w, std::max(0, h - top));
    if (m_pdfview)
        m_pdfview->widget()->setGeometry(content);
    m_problemLabel->setGeometry(content);
    m_passwordButton->setGeometry((w - 180) / 2, content.center().y() + 50, 180, 30);
}

void SimplePDFView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_askWhenShown) {
        // Asked once the window is up, not in the middle of the note's load.
        m_askWhenShown = false;
        QTimer::singleShot(0, this, [this] {
            if (!m_lockedPath.isEmpty())
                askPassword();
        });
    }
}

QWidget *SimplePDFView::background() const
{
    return m_frame->strip();
}

void SimplePDFView::setIsResidentInTab(bool resident)
{
    if (resident == m_isResidentInTab)
        return;
    m_isResidentInTab = resident;
    // A lent strip is laid out at the width its host gives it.
    if (resident)
        m_frame->strip()->installEventFilter(this);
    else
        m_frame->strip()->removeEventFilter(this);
    m_frame->setLayoutButtonsVisible(!resident);
    layOut();
}

void SimplePDFView::layOutStripTools()
{
    // The strip's own width when lent to a tab's pane, else the pane's.
    QWidget *strip = m_frame->strip();
    const int w = m_isResidentInTab ? strip->width() : width();
    m_frame->layOutStripControls(w);
    // Without layout buttons the tools move up to the strip's right end.
    const int right = m_isResidentInTab ? w - 5 : horizontalButton()->x();
    int anchor = right;
    if (m_guestTools) {
        const int gw = m_guestTools->width();
        m_guestTools->setParent(strip);
        m_guestTools->setGeometry(right - gw - 5, 5, gw, 30);
        m_guestTools->show();
        qCDebug(lcPanes) << "Guesttoolframe =" << m_guestTools->geometry();
        anchor = m_guestTools->x();
    }
    m_highlightModes->setGeometry(anchor - 119, 5, 114, 30);
    m_highlightColor->setGeometry(m_highlightModes->x() - 29, 9, 22, 22);
}

void SimplePDFView::horizontal()
{
    m_frame->showLayout(true);
    if (m_pdfview)
        m_pdfview->adjustDrawings();
}

void SimplePDFView::vertical()
{
    m_frame->showLayout(false);
    if (m_pdfview)
        m_pdfview->adjustDrawings();
}

void SimplePDFView::setGuestTools(QWidget *tools)
{
    if (tools == m_guestTools)
        return;
    m_guestTools = tools;
    setNoteMode(m_noteMode);
}

// ---------------------------------------------------------------------------------------------
// Opening

bool SimplePDFView::openFile(const QString &path)
{
    qCInfo(lcPanes) << "spv - asked to open" << path;
    const QString name = QFileInfo(path).fileName();
    const QFileInfo info(path);
    // A pane opened again (the note took another working folder) forgets the book it showed;
    // the note hands it the page, highlights and ink of the new one.
    closeDocument();
    if (!info.isFile() || !info.isReadable()) {
        qCWarning(lcPanes) << "Couldn't open it" << path;
        showProblem(problemText(QPdfDocument::Error::FileNotFound, name));
        return false;
    }
    qCDebug(lcPanes) << "spv - size =" << info.size();
    // A book a helper opened before, unchanged since, is shown at once with the pages it had.
    if (const std::optional<QList<QSizeF>> pages = PdfHelperProcess::pagesOpenedBefore(path)) {
        const QPdfDocument::Error error = openDocument(path, QString(), *pages, int(pages->size()), nullptr);
        if (error == QPdfDocument::Error::None) {
            emit bookOpened(true);
            return true;
        }
    }
    startOpening(path, QString());
    return true;
}

void SimplePDFView::startOpening(const QString &path, const QString &password)
{
    cancelOpening();
    m_openingPath = path;
    m_openingPassword = password;
    auto *helper = new PdfHelperProcess(this);
    m_opening = helper;
    connect(helper, &PdfHelperProcess::opened, this,
            [this, helper](const PdfHelperProtocol::OpenAnswer &answer) { openingAnswered(helper, answer); });
    // The first page's size alone: the pane shows it while the page cache's helpers read the
    // others' (a large book's take longer than its first page).
    helper->open(path, password, PdfHelperProcess::kOpenLimitMs, true, PdfHelperProtocol::PageSizes::First);
}

void SimplePDFView::cancelOpening()
{
    if (m_opening) {
        m_opening->disconnect(this);
        m_opening->stop();
        m_opening->deleteLater();
        m_opening = nullptr;
    }
    m_openingPath.clear();
    m_openingPassword.fill(QLatin1Char(' '));
    m_openingPassword.clear();
}

void SimplePDFView::openingAnswered(PdfHelperProcess *helper, const PdfHelperProtocol::OpenAnswer &answer)
{
    using Status = PdfHelperProtocol::OpenStatus;
    if (helper != m_opening)
        return;
    helper->disconnect(this);
    m_opening = nullptr;
    const QString path = std::exchange(m_openingPath, QString());
    // The password lives only as long as the open document; it is never logged or written.
    QString password = std::exchange(m_openingPassword, QString());
    const bool triedPassword = !password.isEmpty();
    const QString name = QFileInfo(path).fileName();
    QPdfDocument::Error error = QPdfDocument::Error::Unknown;
    switch (answer.status) {
    case Status::Opened:
        // Shown only as the helper read it: the pages' sizes come from its answer.
        if (helper->fileUnchanged()) {
            error = openDocument(path, password, answer.pageSizes, answer.pageCount(), helper);
            helper = nullptr; // the page cache took it, or it went with the refused document
        } else {
            qCWarning(lcPanes) << "book changed while it was opened" << path;
            error = QPdfDocument::Error::InvalidFileFormat;
        }
        break;
    case Status::NeedsPassword:
    case Status::WrongPassword:
        error = QPdfDocument::Error::IncorrectPassword;
        break;
    case Status::UnsupportedSecurity:
        error = QPdfDocument::Error::UnsupportedSecurityScheme;
        break;
    case Status::Missing:
        error = QPdfDocument::Error::FileNotFound;
        break;
    case Status::Damaged:
        error = QPdfDocument::Error::InvalidFileFormat;
        break;
    case Status::TimedOut:
    case Status::HelperFailed:
        break;
    }
    password.fill(QLatin1Char(' '));
    password.clear();
    if (helper)
        helper->deleteLater(); // it is on the stack that told us
    if (error == QPdfDocument::Error::None) {
        m_lockedPath.clear();
        emit bookOpened(true);
        return;
    }
    if (error == QPdfDocument::Error::IncorrectPassword) {
        m_lockedPath = path;
        if (triedPassword) {
            qCWarning(lcPanes) << "wrong password for the book" << path;
            showProblem(wrongPasswordText(name), true);
        } else {
            qCInfo(lcPanes) << "the book is protected by a password" << path;
            showProblem(problemText(error, name), true);
            if (isVisible())
                QTimer::singleShot(0, this, [this] {
                    if (!m_lockedPath.isEmpty())
                        askPassword();
                });
            else
                m_askWhenShown = true;
        }
        emit bookOpened(false);
        return;
    }
    m_lockedPath.clear();
    if (answer.status == Status::TimedOut || answer.status == Status::HelperFailed) {
        qCWarning(lcPanes) << "book could not be opened in its helper" << path << int(answer.status);
        showProblem(notAnsweringText());
    } else {
        qCWarning(lcPanes) << "book could not be read" << path << "error" << int(error);
        showProblem(problemText(error, name));
    }
    emit bookOpened(false);
}

void SimplePDFView::closeDocument()
{
    cancelOpening();
    m_lockedPath.clear();
    m_askWhenShown = false;
    m_waitingTime.reset();
    m_waitingHighlights.reset();
    m_waitingDrawings.reset();
    m_highlightsProblem.clear();
    m_filePath.clear();
    // The note's undo list may still hold the view and its page ink as steps, so they are kept,
    // hidden, as long as the pane.
    if (m_pdfview) {
        m_pdfview->widget()->hide();
        m_pdfview->stopRendering();
        m_retiredViews.push_back(std::move(m_pdfview));
    }
}

bool SimplePDFView::askPassword()
{
    if (m_lockedPath.isEmpty() || m_opening)
        return false;
    const QString name = QFileInfo(m_lockedPath).fileName();
    QInputDialog dialog(this);
    dialog.setWindowTitle(tr("Protected Book"));
    dialog.setLabelText(
        tr("The book \"%1\" is protected by a password. Enter the password to open it:").arg(name));
    dialog.setTextEchoMode(QLineEdit::Password);
    dialog.setOkButtonText(tr("Open"));
    dialog.setWindowModality(Qt::WindowModal);
    if (dialog.exec() != QDialog::Accepted || m_lockedPath.isEmpty()) {
        qCInfo(lcPanes) << "no password given for" << m_lockedPath;
        showProblem(problemText(QPdfDocument::Error::IncorrectPassword, name), true);
        return false;
    }
    QString password = dialog.textValue();
    dialog.setTextValue(QString());
    startOpening(m_lockedPath, password);
    password.fill(QLatin1Char(' '));
    password.clear();
    return true;
}

QPdfDocument::Error SimplePDFView::openDocument(const QString &path, const QString &password,
                                                const QList<QSizeF> &pageSizes, int bookPages,
                                                PdfHelperProcess *helper)
{
    if (pageSizes.isEmpty() || bookPages < pageSizes.size()) {
        if (helper) {
            helper->stop();
            helper->deleteLater(); // it is on the stack that told us
        }
        return QPdfDocument::Error::InvalidFileFormat;
    }
    m_problem.clear();
    m_problemLabel->hide();
    m_passwordButton->hide();
    m_filePath = path;
    if (!m_pdfview) {
        m_pdfview = std::make_unique<PDFPaneView>(this);
        m_pdfview->setOwner(this);
        m_pdfview->setCurrentNote(this);
        connect(m_pdfview.get(), &PDFPaneView::currentPageChanged, this, &SimplePDFView::updateTime);
        connect(m_pdfview.get(), &PDFPaneView::searchFailed, this, [this] {
            // Said beside the search field, which keeps what the user typed.
            m_searchProblem = notSearchedText();
            MSearchField *field = search();
            field->setToolTip(m_searchProblem);
            if (field->isVisible())
                QToolTip::showText(field->mapToGlobal(QPoint(0, field->height())), m_searchProblem, field);
        });
        connect(m_pdfview.get(), &PDFPaneView::selectionFailed, this, [this] {
            m_selectionProblem = notSelectedText();
            if (m_pdfview && m_pdfview->widget()->isVisible())
                QToolTip::showText(QCursor::pos(), m_selectionProblem, m_pdfview->widget());
        });
        connect(m_pdfview.get(), &PDFPaneView::highlightsFailed, this, [this] {
            // Said over the pages, which show the book without them.
            m_highlightsProblem = notPlacedText();
            QWidget *pages = m_pdfview->widget();
            pages->setToolTip(m_highlightsProblem);
            if (pages->isVisible())
                QToolTip::showText(pages->mapToGlobal(QPoint(pages->width() / 4, 0)), m_highlightsProblem,
                                   pages);
        });
        connect(m_pdfview.get(), &PDFPaneView::pagesFailed, this, [this] {
            qCWarning(lcPanes) << "the book's pages keep failing to render" << m_filePath;
            showProblem(pagesFailedText());
        });
        connect(m_pdfview.get(), &PDFPaneView::searchFinished, this, [this] {
            m_searchProblem.clear();
            search()->setToolTip(QString());
        });
    }
    m_pdfview->setDocument(path, pageSizes, password, helper, bookPages);
    if (m_penColor)
        m_pdfview->setDrawingColor(*m_penColor);
    if (m_penWidth)
        m_pdfview->setLineWidth(*m_penWidth);
    if (m_penTool)
        m_pdfview->setInkTool(*m_penTool);
    m_pdfview->widget()->show();
    layOut();
    setNoteMode(m_noteMode);
    // What the note handed over while the book could not be shown.
    if (m_waitingHighlights)
        m_pdfview->setHighlights(*std::exchange(m_waitingHighlights, std::nullopt));
    if (m_waitingDrawings)
        m_pdfview->loadRepresentation(*std::exchange(m_waitingDrawings, std::nullopt));
    if (m_waitingTime)
        setCurrentTime(*std::exchange(m_waitingTime, std::nullopt));
    updateTime();
    return QPdfDocument::Error::None;
}

QString SimplePDFView::filePath() const
{
    // A book still opening is the pane's book: a save meanwhile keeps it.
    return m_filePath.isEmpty() ? m_openingPath : m_filePath;
}

int SimplePDFView::pageCount() const
{
    return m_pdfview ? m_pdfview->pageCount() : 0;
}

void SimplePDFView::showProblem(const QString &problem, bool offerPassword)
{
    m_problem = problem;
    m_problemLabel->setText(problem);
    m_problemLabel->show();
    m_problemLabel->raise();
    m_passwordButton->setVisible(offerPassword);
    m_passwordButton->raise();
    if (m_pdfview)
        m_pdfview->widget()->hide();
}

// ---------------------------------------------------------------------------------------------
// Time

double SimplePDFView::currentTime() const
{
    if (!m_pdfview) // the page the note asked for, until the book can be shown
        return m_waitingTime ? std::max(0.0, std::trunc(*m_waitingTime)) : 0.0;
    return double(m_pdfview->currentPage());
}

void SimplePDFView::setCurrentTime(double time)
{
    if (!m_pdfview) {
        if (std::isfinite(time))
            m_waitingTime = time;
        return;
    }
    const std::optional<int> page = BookPageMath::pageForTime(time, m_pdfview->pageCount());
    qCDebug(lcPanes) << "spv-setcurrenttime to" << time;
    if (page)
        m_pdfview->goToPage(*page);
    updateTime();
}

double SimplePDFView::duration() const
{
    return m_pdfview ? double(m_pdfview->pageCount()) : 0.0;
}

void SimplePDFView::forward()
{
    setCurrentTime(currentTime() + 1);
}

void SimplePDFView::back()
{
    setCurrentTime(currentTime() - 1);
}

void SimplePDFView::updatePage()
{
    if (!m_pdfview)
        return;
    const std::optional<int> page =
        BookPageMath::pageForFieldText(m_currentPage->text(), m_pdfview->pageCount());
    if (page)
        m_pdfview->goToPage(*page);
    startTimer();
    updateTime();
}

void SimplePDFView::updateTime()
{
    if (!m_pdfview || m_currentPage->hasFocus())
        return;
    // Ten times a second: set only when it says something new, as setting a field repaints it.
    const QString page = QString::number(m_pdfview->currentPage() + 1);
    if (m_currentPage->text() != page)
        m_currentPage->setText(page);
    const QString total = QStringLiteral("/ %1").arg(m_pdfview->pageCount());
    if (m_pageTotal->text() != total)
        m_pageTotal->setText(total);
}

void SimplePDFView::startTimer()
{
    m_frame->startTicks();
}

void SimplePDFView::endTimer()
{
    m_frame->endTicks();
}

bool SimplePDFView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_frame->strip() && event->type() == QEvent::Resize) {
        layOutStripTools();
    } else if (watched == m_currentPage) {
        // While the user types a page number, the display timer would overwrite it.
        if (event->type() == QEvent::FocusIn) {
            endTimer();
        } else if (event->type() == QEvent::FocusOut) {
            updatePage();
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// Note modes and tools

void SimplePDFView::setNoteMode(NoteMode mode)
{
    m_noteMode = mode;
    layOutStripTools();
    m_highlightModes->show();
    if (m_pdfview) {
        m_pdfview->setDrawThrough(true);
        m_pdfview->setEnabled(true);
        m_pdfview->setPhotoMode(false);
    }
    switch (mode) {
    case NoteMode::Selection: // clicks on the PDF explain that the note side does this
        m_highlightModes->hide();
        if (m_pdfview)
            m_pdfview->setEnabled(false);
        break;
    case NoteMode::Drawing: // the page overlays take the pen
        m_highlightModes->hide();
        if (m_pdfview)
            m_pdfview->setDrawThrough(false);
        break;
    case NoteMode::Highlight:
        if (m_highlightModes->selectedSegment() == 0) {
            m_highlightModes->setSelectedSegment(1);
            changeMode(1);
        }
        break;
    case NoteMode::Camera: // a dragged rectangle becomes a photo
        m_highlightModes->hide();
        if (m_pdfview) {
            m_pdfview->setEnabled(false);
            m_pdfview->setPhotoMode(true);
        }
        break;
    default:
        break;
    }
    m_highlightColor->setVisible(m_highlightModes->isVisibleTo(this) &&
                                 m_highlightModes->selectedSegment() >= 1);
}

void SimplePDFView::changeMode(int segment)
{
    if (m_pdfview)
        m_pdfview->setMode(segment);
    m_highlightColor->setVisible(segment >= 1 && m_highlightModes->isVisibleTo(this));
}

void SimplePDFView::showColors()
{
    m_colorPanel->resize(90, 90);
    const QPoint at = m_highlightColor->mapToGlobal(QPoint(m_highlightColor->width(), 0));
    m_colorPanel->move(at);
    m_colorPanel->show();
}

void SimplePDFView::setColorImage(const QColor &color, const QIcon &image)
{
    if (m_pdfview)
        m_pdfview->setColor(color);
    m_highlightColor->setIcon(image);
    m_colorPanel->hide();
}

void SimplePDFView::setDrawingColor(const QColor &color)
{
    m_penColor = color;
    if (m_pdfview)
        m_pdfview->setDrawingColor(color);
}

void SimplePDFView::setLineWidth(double width)
{
    m_penWidth = width;
    if (m_pdfview)
        m_pdfview->setLineWidth(width);
}

void SimplePDFView::setInkTool(int tool)
{
    m_penTool = tool;
    if (m_pdfview)
        m_pdfview->setInkTool(tool);
}

// ---------------------------------------------------------------------------------------------
// Highlights and ink

// Until the book can be shown, the records the note gives are kept as they are.

QVariantList SimplePDFView::highlights() const
{
    return m_pdfview ? m_pdfview->highlights() : m_waitingHighlights.value_or(QVariantList());
}

void SimplePDFView::setHighlights(const QVariantList &records)
{
    if (!m_highlightsProblem.isEmpty() && m_pdfview)
        m_pdfview->widget()->setToolTip(QString());
    m_highlightsProblem.clear();
    if (m_pdfview)
        m_pdfview->setHighlights(records);
    else
        m_waitingHighlights = records;
}

QVariantList SimplePDFView::drawingsRepresentation() const
{
    return m_pdfview ? m_pdfview->representation() : m_waitingDrawings.value_or(QVariantList());
}

void SimplePDFView::loadDrawingsRepresentation(const QVariantList &records)
{
    if (m_pdfview)
        m_pdfview->loadRepresentation(records);
    else
        m_waitingDrawings = records;
}

// ---------------------------------------------------------------------------------------------
// Search

void SimplePDFView::focusSearchField()
{
    search()->setFocus(Qt::ShortcutFocusReason);
    search()->selectAll();
}

void SimplePDFView::searchTextDidChange()
{
    if (search()->text() == m_lastSearchValue) {
        findNext();
        return;
    }
    m_lastSearchValue = search()->text();
    qCDebug(lcPanes) << "Search text changed";
    // A new text is searched from the start of the selection, not after it.
    if (m_pdfview && m_pdfview->currentSelection().page >= 0) {
        const PDFPaneView::Selection s = m_pdfview->currentSelection();
        if (s.start == 0)
            m_pdfview->clearSelection();
        else
            m_pdfview->setSearchPosition(s.page, s.start - 1, s.start);
    }
    findNext();
}

void SimplePDFView::findNext(QObject *)
{
    if (m_pdfview)
        m_pdfview->findNext(search()->text(), false);
}

void SimplePDFView::findPrev(QObject *)
{
    if (m_pdfview)
        m_pdfview->findNext(search()->text(), true);
}

// ---------------------------------------------------------------------------------------------
// Snapshot, note hand-offs

QImage SimplePDFView::imageWithSubviews()
{
    if (!m_pdfview || m_pdfview->selectedSquare().toRect().isEmpty()) {
        qCWarning(lcPanes) << "Failed to create context.";
        return {};
    }
    const QRect r = m_pdfview->selectedSquare().toRect();
    QWidget *viewport = m_pdfview->widget()->viewport();
    // The camera rectangle itself is not part of the picture.
    m_pdfview->setSelectedSquare({});
    const QImage image = viewport->grab(r).toImage();
    return image;
}

void SimplePDFView::importPhotoFromVideo()
{
    if (m_owner && m_owner->noteWindow())
        m_owner->noteWindow()->importPhotoFromVideo();
}

void SimplePDFView::insertHighlightedText(const QString &text)
{
    // After the note's selection, framed by empty lines.
    if (m_owner)
        m_owner->commands().insertHighlightedText(text);
}

double SimplePDFView::timecode() const
{
    return m_owner ? m_owner->timecode() : -1.0;
}

UniversalTimecode SimplePDFView::currentUniversalTime() const
{
    return m_owner ? m_owner->currentUniversalTime() : UniversalTimecode();
}

void SimplePDFView::addUndo(UndoItem *item)
{
    if (m_owner)
        m_owner->undoLists()->addUndo(item);
}

void SimplePDFView::setHasEdited(bool edited)
{
    if (m_owner)
        m_owner->setHasEdited(edited);
}

void SimplePDFView::setTimecode(double seconds)
{
    if (m_owner)
        m_owner->seeking()->setTimecode(seconds);
}

void SimplePDFView::setUniversalTimecode(const UniversalTimecode &universalTimecode)
{
    if (m_owner)
        m_owner->seeking()->setUniversalTimecode(universalTimecode);
}

void SimplePDFView::printDocument()
{
    if (!m_pdfview || m_pdfview->pageCount() == 0)
        return;
    qCDebug(lcPanes) << "SimplePDF print";
    // One run at a time: a second Print Book shows the one that is going.
    if (m_printJob && m_printJob->isRunning()) {
        if (m_printProgress)
            m_printProgress->show();
        return;
    }
    const QString name =
        PDFPrinter::printedName(filePath(), m_owner ? m_owner->displayName() : QString()).trimmed();
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(name.isEmpty() ? tr("Book") : name);
    printer.setCreator(QCoreApplication::applicationName());
    // Without a printer the panel can only write a file: it proposes one named after the book.
    if (QPrinterInfo::availablePrinterNames().isEmpty()) {
        QString fileName = printer.docName() + QStringLiteral(".pdf");
        fileName.replace(QLatin1Char('/'), QLatin1Char('-'));
        printer.setOutputFileName(
            QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).filePath(fileName));
    }
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted || !m_pdfview || m_pdfview->pageCount() == 0)
        return;

    delete m_printJob;
    m_printJob = new PDFPrinter(m_pdfview.get(), filePath(), m_pdfview->password(), this);
    if (!m_printProgress) {
        // Not modal and not taking the keys: the note goes on (a recording included) meanwhile.
        m_printProgress = new QProgressDialog(this);
        m_printProgress->setWindowTitle(tr("Print Book"));
        m_printProgress->setWindowModality(Qt::NonModal);
        m_printProgress->setAttribute(Qt::WA_ShowWithoutActivating);
        m_printProgress->setAutoClose(false);
        m_printProgress->setAutoReset(false);
        m_printProgress->setMinimumDuration(0);
        connect(m_printProgress, &QProgressDialog::canceled, this, [this] {
            if (m_printJob)
                m_printJob->cancel();
            if (m_printProgress)
                m_printProgress->hide();
        });
    }
    m_printProgress->reset(); // a cancelled run's progress is cancelled no more
    m_printProgress->setLabelText(tr("Printing “%1”…").arg(printer.docName()));
    m_printProgress->setRange(0, 1);
    m_printProgress->setValue(0);
    m_printProgress->show();
    connect(m_printJob.data(), &PDFPrinter::progress, m_printProgress.data(), [this](int done, int total) {
        m_printProgress->setRange(0, total);
        m_printProgress->setValue(done);
    });
    connect(m_printJob.data(), &PDFPrinter::finished, this, [this](bool ok) {
        if (m_printProgress)
            m_printProgress->hide();
        if (ok || !m_printJob) {
            qCDebug(lcPanes) << "Simplepdf print done";
            return;
        }
        // Told without taking the keys from the note.
        auto *box = new QMessageBox(QMessageBox::Warning, tr("Print Book"),
                                    tr("The book could not be printed.") + QLatin1Char('\n') +
                                        m_printJob->errorText(),
                                    QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::NonModal);
        box->setAttribute(Qt::WA_ShowWithoutActivating);
        box->show();
    });
    if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty())
        m_printJob->printToPdfFile(printer.outputFileName());
    else
        m_printJob->printOnPrinter(printer.printerName(), printer.docName(), printer.copyCount());
}
