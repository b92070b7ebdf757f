#include "UniversalTab.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include "FilePanels.h"
#include "KVQNote.h"
#include "QLPreviewView.h"
#include "SimplePDFView.h"
#include "SimpleVideoView.h"
#include "TabHistory.h"
#include "UniversalAddress.h"
#include "UniversalFileNames.h"
#include "UniversalLog.h"
#include "UniversalTabbedView.h"

namespace {

// Picture formats a preview needs no position for.
bool isPicture(const QString &extension)
{
    for (const char *kind : {"png", "jpg", "jpeg", "bmp", "tiff"})
        if (extension.contains(QLatin1String(kind), Qt::CaseInsensitive))
            return true;
    return false;
}

} // namespace

UniversalTab::UniversalTab(KVQNote *note, const QString &folder, QWidget *parent)
    : TabButton(false, parent), m_note(note), m_autosavePath(folder)
{
    QWidget *content = view();
    content->setAutoFillBackground(true);
    QPalette p = content->palette();
    p.setColor(QPalette::Window, Qt::white);
    content->setPalette(p);

    m_blank = new QWidget(content);
    auto *column = new QVBoxLayout(m_blank);
    column->setContentsMargins(50, 40, 50, 0);
    m_directions = new QLabel(m_blank);
    m_directions->setTextFormat(Qt::PlainText);
    m_directions->setWordWrap(true);
    m_directions->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    QFont font = m_directions->font();
    font.setPointSize(18);
    m_directions->setFont(font);
    QPalette dp = m_directions->palette();
    dp.setColor(QPalette::WindowText, QColor::fromRgbF(0.3, 0.3, 0.3));
    m_directions->setPalette(dp);
    m_directions->setText(
        tr("Import audio, video, text, or images, or enter a URL at the top to begin web "
           "browsing.\n\n\nWARNING: "
           "This browser is designed for performing research, and does not work with all websites. We do "
           "not recommend shopping, banking, or doing any other kind of financial transactions with it. To "
           "report a problem with a specific website, click the bug button in the bottom right"));
    m_import = new QPushButton(tr("Import"), m_blank);
    m_import->setFixedSize(100, 28);
    connect(m_import, &QPushButton::clicked, this, &UniversalTab::startImport);
    column->addWidget(m_import, 0, Qt::AlignHCenter);
    column->addWidget(m_directions);
    column->addStretch();
    content->layout()->addWidget(m_blank);
}

UniversalTab::~UniversalTab()
{
    UniversalTab::close();
}

UniversalTabbedView *UniversalTab::pane() const
{
    return dynamic_cast<UniversalTabbedView *>(owner());
}

QString UniversalTab::autosavePath() const
{
    return m_note ? m_note->autoSavePath() : m_autosavePath;
}

bool UniversalTab::isBlank() const
{
    return m_packageFileURL.isEmpty() && !page();
}

// ---------------------------------------------------------------------------------------------
// Kinds

void UniversalTab::removeBlank()
{
    if (!m_blank)
        return;
    m_blank->hide();
    m_blank->deleteLater();
    m_blank = nullptr;
    m_directions = nullptr;
    m_import = nullptr;
}

void UniversalTab::preparePage()
{
    if (page())
        return;
    removeBlank();
    initPage();
    emit kindChanged();
}

void UniversalTab::setURL(const QString &address)
{
    if (!m_packageFileURL.isEmpty() || address.isEmpty())
        return;
    if (UniversalAddress::isPseudoAddress(address)) {
        m_packageFileURL = address;
        loadLocalFile();
        return;
    }
    preparePage();
    TabButton::setURL(address);
}

void UniversalTab::loadRequest(const QUrl &target)
{
    if (!m_packageFileURL.isEmpty())
        return;
    preparePage();
    TabButton::loadRequest(target);
}

QString UniversalTab::url() const
{
    return m_packageFileURL.isEmpty() ? TabButton::url() : m_packageFileURL;
}

QString UniversalTab::title() const
{
    if (m_packageFileURL.isEmpty())
        return TabButton::title();
    UniversalTabbedView *p = pane();
    return p ? p->titleForURL(m_packageFileURL) : QFileInfo(m_packageFileURL).completeBaseName();
}

SimplePDFView *UniversalTab::makePDFPane()
{
    if (!m_spv)
        m_spv = new SimplePDFView(m_note, view());
    return m_spv;
}

void UniversalTab::setResident()
{
    if (m_spv)
        m_spv->setIsResidentInTab(true);
}

bool UniversalTab::openPDF(const QString &path)
{
    const bool opened = makePDFPane()->openFile(path);
    // Every PDF takes the note's pen and mode, also one opened after they were chosen.
    if (UniversalTabbedView *p = pane())
        p->applyPen(m_spv);
    return opened;
}

SimpleVideoView *UniversalTab::makeVideoPane()
{
    if (!m_svv)
        m_svv = new SimpleVideoView(m_note, view());
    return m_svv;
}

QLPreviewView *UniversalTab::makePreview(const QString &file)
{
    if (!m_qpv) {
        m_qpv = new QLPreviewView(view());
        m_qpv->setPreviewItem(file);
    }
    m_previewItemPath = file;
    return m_qpv;
}

void UniversalTab::placePanes()
{
    removeBlank();
    QLayout *layout = view()->layout();
    if ((m_svv || m_qpv) && !m_customBackground) {
        // The strip of a video or preview: export, and the playback speed of a video.
        m_customBackground = new QWidget(view());
        m_customBackground->setFixedHeight(42);
        auto *row = new QHBoxLayout(m_customBackground);
        row->setContentsMargins(10, 8, 10, 8);
        auto *share = new QToolButton(m_customBackground);
        share->setText(tr("Export…"));
        share->setToolTip(tr("Save a copy of this file"));
        share->setAutoRaise(true);
        connect(share, &QToolButton::clicked, this, &UniversalTab::exportFile);
        row->addWidget(share);
        row->addStretch();
        if (m_svv && m_svv->playerRate()) {
            auto *speed = new QLabel(tr("Speed:"), m_customBackground);
            row->addWidget(speed);
            m_svv->playerRate()->setParent(m_customBackground);
            m_svv->playerRate()->show();
            row->addWidget(m_svv->playerRate());
        }
        layout->addWidget(m_customBackground);
    }
    for (QWidget *w : {static_cast<QWidget *>(m_spv.data()), static_cast<QWidget *>(m_svv.data()),
                       static_cast<QWidget *>(m_qpv.data())}) {
        if (w && layout->indexOf(w) < 0) {
            layout->addWidget(w);
            w->show();
        }
    }
    if (m_problemLabel && layout->indexOf(m_problemLabel) < 0)
        layout->addWidget(m_problemLabel);
    update();
    emit kindChanged();
}

void UniversalTab::showProblem(const QString &problem)
{
    m_problem = problem;
    if (!m_problemLabel) {
        m_problemLabel = new QLabel(view());
        m_problemLabel->setTextFormat(Qt::PlainText);
        m_problemLabel->setWordWrap(true);
        m_problemLabel->setAlignment(Qt::AlignCenter);
    }
    m_problemLabel->setText(problem);
    m_problemLabel->show();
    placePanes();
}

void UniversalTab::addToList(const QString &sourcePath)
{
    if (UniversalTabbedView *p = pane())
        p->addURLToListTitleForTab(m_packageFileURL, QFileInfo(sourcePath).completeBaseName(), this);
}

// ---------------------------------------------------------------------------------------------
// Importing

void UniversalTab::startImport()
{
    const QString path = FilePanels::openFile(window(), tr("Import"));
    if (path.isEmpty())
        return;
    QString why;
    if (!importFileWithAutoSavePath(path, autosavePath(), &why)) {
        auto *box = new QMessageBox(QMessageBox::Warning, tr("Import"), why, QMessageBox::Ok, window());
        box->setTextFormat(Qt::PlainText);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    }
}

bool UniversalTab::importFileWithAutoSavePath(const QString &path, const QString &folder, QString *errorText)
{
    auto refuse = [errorText](const QString &why) {
        if (errorText)
            *errorText = why;
        return false;
    };
    if (!m_packageFileURL.isEmpty() || page())
        return refuse(tr("This tab already shows something; the file opens in a new tab."));
    const bool link = path.startsWith(QLatin1String("http"), Qt::CaseInsensitive);
    if (!link) {
        if (const QString problem = UniversalFileNames::importProblem(path); !problem.isEmpty())
            return refuse(problem);
    }
    const UniversalAddress::ImportKind kind = UniversalAddress::importKindFor(path);
    QString why;
    switch (kind) {
    case UniversalAddress::ImportKind::Epub: {
        if (folder.isEmpty() || !QDir().mkpath(folder))
            return refuse(tr("The note's working folder cannot be made."));
        QString name;
        do
            name = UniversalFileNames::importedName(UniversalFileNames::newUUIDString(), {}, kind);
        while (QFileInfo::exists(QDir(folder).filePath(name)));
        auto *converter = new EpubConverter(this);
        if (!converter->convertEpub(path, QDir::tempPath(), QDir(folder).filePath(name), this, &why)) {
            delete converter;
            qCWarning(lcUniversal) << "book not converted" << path << why;
            return refuse(why.isEmpty() ? tr("The book cannot be read.") : why);
        }
        m_converter = converter;
        makePDFPane();
        m_packageFileURL = UniversalAddress::localFilePrefix() + name;
        addToList(path);
        placePanes();
        converter->showProgress(window());
        break;
    }
    case UniversalAddress::ImportKind::PDF: {
        const QString name = UniversalFileNames::copyInto(path, folder, kind, &why);
        if (name.isEmpty())
            return refuse(why);
        openPDF(QDir(folder).filePath(name));
        m_packageFileURL = UniversalAddress::localFilePrefix() + name;
        addToList(path);
        placePanes();
        break;
    }
    case UniversalAddress::ImportKind::Preview: {
        const QString name = UniversalFileNames::copyInto(path, folder, kind, &why);
        if (name.isEmpty())
            return refuse(why);
        m_originalPreviewLocation = path;
        const QString copy = QDir(folder).filePath(name);
        m_packageFileURL = UniversalAddress::previewItemPrefix() + name;
        addToList(path);
        makePreview(copy);
        if (UniversalTabbedView *p = pane())
            p->setIconForURLForTab(QFileIconProvider().icon(QFileInfo(copy)).pixmap(32, 32).toImage(),
                                   m_packageFileURL, this);
        placePanes();
        QTimer::singleShot(1000, this, &UniversalTab::checkTrackability);
        break;
    }
    case UniversalAddress::ImportKind::Media: {
        if (link) {
            makeVideoPane()->openVideo(path);
            m_packageFileURL = UniversalAddress::videoPrefix() + path;
        } else {
            const QString name = UniversalFileNames::copyInto(path, folder, kind, &why);
            if (name.isEmpty())
                return refuse(why);
            makeVideoPane()->openVideo(QUrl::fromLocalFile(QDir(folder).filePath(name)).toString());
            m_packageFileURL = UniversalAddress::localFilePrefix() + name;
        }
        addToList(path);
        placePanes();
        break;
    }
    }
    qCInfo(lcUniversal) << "imported" << path << "as" << m_packageFileURL;
    return true;
}

void UniversalTab::conversionComplete(const QString &pdfPath)
{
    if (m_closed)
        return;
    m_converter = nullptr;
    openPDF(pdfPath);
    if (!m_keptMarkup.isEmpty())
        applyMarkup(m_keptMarkup);
    placePanes();
}

void UniversalTab::conversionFailed(const QString &reason)
{
    if (m_closed)
        return;
    m_converter = nullptr;
    qCWarning(lcUniversal) << "book conversion ended without a PDF" << m_packageFileURL << reason;
    showProblem(reason.isEmpty() ? tr("The book's conversion was cancelled.")
                                 : tr("The book could not be converted: %1").arg(reason));
}

void UniversalTab::checkTrackability()
{
    if (m_closed || !m_qpv || isPicture(QFileInfo(m_packageFileURL).suffix()))
        return;
    if (m_qpv->scrollArea())
        return;
    auto *box = new QMessageBox(window());
    box->setIcon(QMessageBox::Information);
    box->setTextFormat(Qt::PlainText);
    box->setText(tr("Tonequill can't track position in this document."));
    box->setInformativeText(tr(
        "Any notes you take while viewing this document will by linked to the document, but your page and "
        "scroll position cannot be tracked. Consdier converting this document type to a PDF before "
        "importing.\n\nTo convert to a PDF, open the document in it's native application and either select "
        "File->Export->PDF, or File->Print->PDF->Save As PDF..."));
    box->addButton(tr("OK"), QMessageBox::AcceptRole);
    QPushButton *elsewhere =
        box->addButton(tr("Close tab and open document in it's native application"), QMessageBox::RejectRole);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<UniversalTab> self(this);
    connect(box, &QMessageBox::buttonClicked, this, [self, elsewhere](QAbstractButton *clicked) {
        if (!self || clicked != elsewhere)
            return;
        QDesktopServices::openUrl(QUrl::fromLocalFile(self->m_originalPreviewLocation));
        if (UniversalTabbedView *p = self->pane())
            p->removeTab(self);
    });
    box->open();
}

// ---------------------------------------------------------------------------------------------
// Rebuilding from the pseudo-address

void UniversalTab::loadLocalFile()
{
    const UniversalAddress::Kind kind = UniversalAddress::kindOf(m_packageFileURL);
    if (const QString link = UniversalAddress::videoLinkOf(m_packageFileURL); !link.isEmpty()) {
        makeVideoPane()->openVideo(link);
        placePanes();
        return;
    }
    // Every other pseudo-address names a file of the working folder, and only by its name.
    const QString name = UniversalAddress::fileNameOf(m_packageFileURL);
    if (name.isEmpty() || kind == UniversalAddress::Kind::Web) {
        qCWarning(lcUniversal) << "no file named by" << m_packageFileURL;
        showProblem(tr("This tab's file is not in the note."));
        return;
    }
    const QString file = QDir(autosavePath()).filePath(name);
    if (kind == UniversalAddress::Kind::PreviewItem) {
        makePreview(file);
        if (UniversalTabbedView *p = pane())
            p->setIconForURLForTab(QFileIconProvider().icon(QFileInfo(file)).pixmap(32, 32).toImage(),
                                   m_packageFileURL, this);
    } else if (UniversalAddress::isPDFAddress(m_packageFileURL)) {
        if (UniversalTabbedView *p = pane())
            m_keptMarkup = p->pdfMarkupFor(m_packageFileURL);
        // A book still converting when the note was saved has no PDF: the tab says so.
        if (!openPDF(file))
            qCWarning(lcUniversal) << "PDF of tab not shown" << file;
        applyMarkup(m_keptMarkup);
    } else {
        makeVideoPane()->openVideo(QUrl::fromLocalFile(file).toString());
    }
    placePanes();
}

// ---------------------------------------------------------------------------------------------
// Markups, position, stored form

PdfMarkup UniversalTab::markup() const
{
    // A book still opening answers what it was given meanwhile.
    if (!m_spv || (!m_spv->pdfview() && !m_spv->isOpening()))
        return m_keptMarkup;
    PdfMarkup m;
    m.bookHighlights = m_spv->highlights();
    m.bookDrawings = m_spv->drawingsRepresentation();
    return m;
}

void UniversalTab::applyMarkup(const PdfMarkup &markup)
{
    m_keptMarkup = markup;
    if (!m_spv)
        return;
    if (markup.bookHighlights)
        m_spv->setHighlights(*markup.bookHighlights);
    if (markup.bookDrawings)
        m_spv->loadDrawingsRepresentation(*markup.bookDrawings);
}

double UniversalTab::getCurrentTimecode() const
{
    if (m_spv)
        return m_spv->currentTime();
    if (m_svv)
        return m_svv->currentTime();
    if (m_qpv)
        return m_qpv->scrollFraction();
    return TabButton::getCurrentTimecode();
}

void UniversalTab::setCurrentTimecode(double value)
{
    if (m_spv)
        m_spv->setCurrentTime(value);
    else if (m_svv)
        m_svv->setCurrentTime(value);
    else if (m_qpv)
        m_qpv->scrollToFraction(value);
    else
        TabButton::setCurrentTimecode(value);
}

QVariantMap UniversalTab::representation() const
{
    TabRecord record;
    record.webHistory = TabButton::representation();
    record.packageFileURL = m_packageFileURL;
    if (m_spv)
        record.markup = markup();
    return record.representation();
}

bool UniversalTab::loadRepresentation(const QVariantMap &map)
{
    TabRecord record;
    if (!record.initWithRepresentation(map))
        return false;
    if (!record.packageFileURL.isEmpty()) {
        m_packageFileURL = record.packageFileURL;
        loadLocalFile();
        if (m_spv && !record.markup.isEmpty())
            applyMarkup(record.markup);
        return true;
    }
    TabHistory history;
    if (!history.initWithRepresentation(record.webHistory))
        return false;
    // A blank tab stays blank until it is given something.
    if (!history.currentItem() || history.currentItem()->url.isEmpty())
        return true;
    preparePage();
    return TabButton::loadRepresentation(record.webHistory);
}

void UniversalTab::setNoteMode(NoteMode mode)
{
    if (m_spv)
        m_spv->setNoteMode(mode);
}

void UniversalTab::exportFile()
{
    const QString name = UniversalAddress::fileNameOf(m_packageFileURL);
    if (name.isEmpty())
        return;
    const QString source = QDir(autosavePath()).filePath(name);
    const QString extension = QFileInfo(name).suffix();
    const QString proposed = title() + (extension.isEmpty() ? QString() : QLatin1Char('.') + extension);
    const QString target =
        FilePanels::saveFile(window(), tr("Export"), proposed,
                             extension.isEmpty() ? QString() : QStringLiteral("*.%1").arg(extension));
    if (target.isEmpty())
        return;
    // The chosen file is replaced only once the copy is complete.
    const QString temporary = target + QStringLiteral(".part");
    QFile::remove(temporary);
    bool ok = QFile::copy(source, temporary);
    if (ok && QFileInfo::exists(target))
        ok = QFile::remove(target);
    if (ok)
        ok = QFile::rename(temporary, target);
    if (!ok) {
        QFile::remove(temporary);
        qCWarning(lcUniversal) << "export failed" << source << target;
        QMessageBox::warning(window(), tr("Export"), tr("The file could not be saved at %1.").arg(target));
    }
}

void UniversalTab::close()
{
    if (m_closed)
        return;
    m_closed = true;
    if (m_converter) {
        m_converter->disconnect(this);
        delete m_converter.data();
    }
    if (m_svv)
        m_svv->stop();
    TabButton::close();
}
