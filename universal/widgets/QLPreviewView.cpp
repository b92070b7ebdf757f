#include "QLPreviewView.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>

#include "PDFPaneView.h"
#include "PdfHelperProcess.h"
#include "PreviewText.h"
#include "UniversalLog.h"

namespace {

// Vertical scroll position as a fraction of the document, for any scroll area.
double fractionOf(const QAbstractScrollArea *area)
{
    const QScrollBar *bar = area->verticalScrollBar();
    const double height = double(bar->maximum() - bar->minimum() + bar->pageStep());
    return height > 0 ? double(bar->value() - bar->minimum()) / height : 0.0;
}

} // namespace

QLPreviewView::QLPreviewView(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

QLPreviewView::~QLPreviewView() = default;

void QLPreviewView::setPreviewItem(const QString &path)
{
    m_path = path;
    const QString extension = QFileInfo(path).suffix();
    if (extension.compare(QLatin1String("pdf"), Qt::CaseInsensitive) != 0) {
        showFile(path);
        return;
    }
    if (m_check) {
        m_check->disconnect(this);
        m_check->deleteLater();
    }
    auto *check = new PdfHelperProcess(this);
    m_check = check;
    connect(check, &PdfHelperProcess::opened, this,
            [this, check, path](const PdfHelperProtocol::OpenAnswer &answer) {
                if (check != m_check)
                    return;
                m_check = nullptr;
                check->disconnect(this);
                if (answer.opened() && check->fileUnchanged() && showPDF(path, answer.pageSizes, check))
                    return; // the pages' renderer took the helper
                check->deleteLater();
                showFile(path);
            });
    check->open(path, QString());
}

bool QLPreviewView::showPDF(const QString &path, const QList<QSizeF> &pageSizes, PdfHelperProcess *helper)
{
    if (pageSizes.isEmpty())
        return false;
    // Shown as the book pane shows a book: laid out with the sizes the helper answered, its pages
    // rendered by helpers with their time limits; nothing of the file is read here.
    m_pdfPages = std::make_unique<PDFPaneView>(this);
    m_pdfPages->setEnabled(false);
    m_pdfPages->setDocument(path, pageSizes, QString(), helper);
    layout()->addWidget(m_pdfPages->widget());
    m_scroll = m_pdfPages->widget();
    m_shown = Shown::PDF;
    QTimer::singleShot(0, this, &QLPreviewView::applyPendingFraction);
    return true;
}

void QLPreviewView::showFile(const QString &path)
{
    const QFileInfo info(path);
    const QString extension = info.suffix();
    if (extension.compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0)
        qCWarning(lcUniversal) << "preview: PDF cannot be read" << path;

    if (PreviewText::isTextExtension(extension) && info.size() <= kMaxTextBytes) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            m_text = PreviewText::textOf(file.readAll(), extension);
            auto *edit = new QPlainTextEdit(this);
            edit->setReadOnly(true);
            edit->setPlainText(m_text);
            layout()->addWidget(edit);
            m_scroll = edit;
            m_shown = Shown::Text;
            return;
        }
        qCWarning(lcUniversal) << "preview: file cannot be read" << path << file.errorString();
    }

    QImageReader reader(path);
    reader.setAutoTransform(true);
    if (reader.canRead()) {
        const QImage image = reader.read();
        if (!image.isNull()) {
            auto *label = new QLabel;
            label->setPixmap(QPixmap::fromImage(image));
            label->setAlignment(Qt::AlignCenter);
            auto *area = new QScrollArea(this);
            area->setWidget(label);
            area->setAlignment(Qt::AlignCenter);
            layout()->addWidget(area);
            m_scroll = area;
            m_shown = Shown::Image;
            return;
        }
        qCWarning(lcUniversal) << "preview: image cannot be read" << path << reader.errorString();
    }
    showIcon();
}

void QLPreviewView::showIcon()
{
    const QFileInfo info(m_path);
    auto *box = new QWidget(this);
    auto *column = new QVBoxLayout(box);
    column->addStretch();
    auto *icon = new QLabel(box);
    icon->setPixmap(QFileIconProvider().icon(info).pixmap(128, 128));
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);
    auto *name = new QLabel(info.fileName(), box);
    name->setTextFormat(Qt::PlainText);
    name->setAlignment(Qt::AlignCenter);
    column->addWidget(name);
    m_openWith = new QPushButton(tr("Open With"), box);
    connect(m_openWith, &QPushButton::clicked, this, [this] {
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(m_path)))
            qCWarning(lcUniversal) << "no application opened" << m_path;
    });
    column->addWidget(m_openWith, 0, Qt::AlignCenter);
    column->addStretch();
    layout()->addWidget(box);
    m_shown = Shown::Icon;
}

double QLPreviewView::scrollFraction() const
{
    return m_scroll ? fractionOf(m_scroll) : 0.0;
}

void QLPreviewView::scrollToFraction(double fraction)
{
    m_pendingFraction = fraction;
    if (!m_scroll) {
        // A PDF still opening takes the fraction when it shows.
        if (!m_check)
            m_pendingFraction = -1.0;
        return;
    }
    applyPendingFraction();
    // The document's height may only be known after the next layout.
    QTimer::singleShot(0, this, &QLPreviewView::applyPendingFraction);
}

void QLPreviewView::applyPendingFraction()
{
    if (!m_scroll || m_pendingFraction < 0)
        return;
    QScrollBar *bar = m_scroll->verticalScrollBar();
    const double height = double(bar->maximum() - bar->minimum() + bar->pageStep());
    bar->setValue(bar->minimum() + int(std::lround(m_pendingFraction * height)));
    if (bar->maximum() > bar->minimum() || m_pendingFraction == 0.0)
        m_pendingFraction = -1.0;
}

void QLPreviewView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    applyPendingFraction();
}
