#include "NotePage.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <cmath>
#include <optional>
#include <utility>

#include "AnchorTextView.h"
#include "Background.h"
#include "CharacterStamps.h"
#include "Drawing.h"
#include "DrawingModel.h"
#include "ExclusionTextLayout.h"
#include "FilePanels.h"
#include "InkAnchoredGroups.h"
#include "InkToolPanel.h"
#include "KVQNote.h"
#include "KVQNoteWindowInterface.h"
#include "NoteAudioBars.h"
#include "NoteLog.h"
#include "NotePageModel.h"
#include "NoteSeeking.h"
#include "NoteStorage.h"
#include "NoteUndoLists.h"
#include "PaperStyles.h"
#include "Photo.h"
#include "PhotoBackground.h"
#include "PhotoEditor.h"
#include "PhotoManager.h"
#include "PhotoPlacement.h"
#include "PhotoRecord.h"
#include "PhotoTextContainer.h"
#include "RichTextView.h"
#include "SpellCheckHighlighter.h"
#include "SpellCheckedTextView.h"
#include "StrokeGroup.h"
#include "TakeAwareAlert.h"
#include "TextStamping.h"
#include "UserDefaults.h"

namespace {

const QString kPhotoFirstUse = QStringLiteral("PhotoFirstUse");
const QString kDefaultFontName = QStringLiteral("defaultFontName");
const QString kDefaultFontSize = QStringLiteral("defaultFontSize");
const QString kCustomFontSize = QStringLiteral("custom_font_size");
const QString kIndividualFontSize = QStringLiteral("individual_font_size");
constexpr double kBaseFontSize = 14.0;

constexpr double kInitialPageWidth = 768.0;
// Blank-line rounds the page adds at most for one request (each round adds twelve lines).
constexpr int kMaxEndlineRounds = 200;
// Room kept around a photo by the text wrapping: left, right and above.
constexpr double kPhotoMargin = 10.0;

} // namespace

// --- the page's adapter for anchors ---

struct NotePage::AnchorView : AnchorTextView
{
    explicit AnchorView(NotePage *p) : page(p) {}
    int closestEOLCharacter(const QPointF &point) const override
    {
        return page->m_playText->closestEOLCharacter(point);
    }
    QPointF locationForBottomOfCharacter(int index) const override
    {
        return page->m_playText->locationForBottomOfCharacter(index);
    }
    bool disableTextSizing() const override { return page->m_playText->disableTextSizing(); }
    int textLength() const override { return page->m_note->textDocument()->characterCount() - 1; }
    NotePage *page;
};

// --- construction ---

NotePage::NotePage(KVQNote *note, QObject *parent, UserDefaults *defaults)
    : QObject(parent), m_note(note), m_defaults(defaults ? defaults : &UserDefaults::standard())
{
    Q_ASSERT(note);
    buildLayers();
    // The page shows the note's loads, its playback follow (the note runs it only while the page
    // is its own), its trims, its version browser, and what a save does to the text and paper.
    connect(note, &MyDocument::loaded, this, &NotePage::showLoadedNote);
    connect(note->seeking(), &NoteSeeking::followedCharacter, this, &NotePage::showFollowedCharacter);
    connect(note->seeking(), &NoteSeeking::followTimeChanged, this, &NotePage::showFollowTime);
    connect(note, &MyDocument::recordingsTrimmed, this, &NotePage::showTrim);
    connect(note, &MyDocument::viewingModeChanged, this, [this](bool viewing) {
        if (showsNote())
            emit pageToolsVisibleChanged(!viewing);
    });
    connect(note, &MyDocument::textWillBeSaved, this, [this] {
        if (showsNote())
            m_playText->setHighlight({0, 0});
    });
    watchPageModel();
}

void NotePage::watchPageModel()
{
    // What a load, a revert or a save sets in the note's page model, the note's own page shows.
    const NotePageModel *model = &m_note->pageModel();
    connect(model, &NotePageModel::contentCleared, this, [this] {
        if (showsNote()) {
            clearDrawing();
            clearPhotos();
        }
    });
    connect(model, &NotePageModel::drawingReplaced, this, [this](const QVariantMap &drawing) {
        if (showsNote()) {
            clearDrawing();
            loadDrawingRepresentation(drawing);
        }
    });
    connect(model, &NotePageModel::photosReplaced, this, [this](const QVariantList &photos) {
        if (showsNote()) {
            clearPhotos();
            loadPhotos(photos);
        }
    });
    connect(model, &NotePageModel::backgroundStyleSet, this, [this](int style) {
        if (showsNote())
            setBackgroundStyle(style);
    });
    connect(model, &NotePageModel::pdfBackgroundPathSet, this, [this](const QString &path) {
        if (showsNote())
            setPDFBackgroundPath(path);
    });
    connect(model, &NotePageModel::paperOffsetSet, this, [this](double offset) {
        if (showsNote()) {
            m_bg->setOffset(offset);
            m_bg->update();
        }
    });
    connect(model, &NotePageModel::pdfAdjustmentSet, this, [this](double adjustment) {
        if (showsNote())
            m_bg->setPDFAdjustment(adjustment);
    });
    connect(model, &NotePageModel::inkOffsetCorrectionSet, this, [this](double correction) {
        if (showsNote())
            m_drawing->setOffsetCorrection(float(correction));
    });
}

void NotePage::showPageModel()
{
    const NotePageModel &model = m_note->pageModel();
    if (m_drawing->model().strokeGroups().empty() && !model.storedDrawing().isEmpty())
        loadDrawingRepresentation(model.storedDrawing());
    if (m_pm->photos().isEmpty() && !model.storedPhotos().isEmpty())
        loadPhotos(model.storedPhotos());
    if (model.storedBackgroundStyle() >= 0) {
        setBackgroundStyle(model.storedBackgroundStyle()); // the paper control follows the signal
        setPDFBackgroundPath(model.storedPDFBackgroundPath());
    }
}

void NotePage::buildLayers()
{
    QTextDocument *doc = m_note->textDocument();

    m_bg = new Background;
    m_bgAlive = m_bg;
    m_bg->setStyle(PaperStyles::defaultStyle(*m_defaults));
    m_bg->setCurrentNote(m_note);
    m_bg->resize(int(kInitialPageWidth), 800 + int(PageTop));

    m_pm = new PhotoManager(this);
    m_pm->setOwner(this);
    m_photoBackground = new PhotoBackground(m_pm, m_bg);
    m_drawing = new Drawing(m_bg);
    m_drawing->setCurrentNote(this);
    DrawingModel::updateDrawingSmoothing(*m_defaults);

    m_playText = new RichTextView(m_bg);
    m_playText->setOwner(this);
    m_playText->setCurrentNote(this);
    m_playText->setMarginOnly(false);
    m_playText->setCharacterStamps(&m_note->stamps());
    m_bg->setLineHeightDelegate(m_playText);
    m_bg->setOffset(-50.0);
    connect(m_bg, &Background::pdfOpened, this, &NotePage::backgroundFileOpened);

    // The editable text shows the note's own document; every edit runs the note's stamping.
    m_text = new SpellCheckedTextView(m_bg, m_defaults);
    m_text->setFrameStyle(QFrame::NoFrame);
    m_text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_text->viewport()->setAutoFillBackground(false);
    QPalette clear = m_text->palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    m_text->setPalette(clear);

    // Lines flow around the photos and carry anchored photos and stroke groups with them. The
    // layout is the document's before the view takes the document, which would otherwise give it
    // the standard layout and lay the whole text out once for nothing.
    m_container = std::make_unique<PhotoTextContainer>(QSizeF(kInitialPageWidth, 1.0e7));
    m_inkGroups = std::make_unique<InkAnchoredGroups>(&m_drawing->model());
    m_container->setDrawings(m_inkGroups.get());
    ExclusionTextLayout *layout = ExclusionTextLayout::install(doc, m_text->viewport());
    // From the start, not only once a photo exists: the line rule is also what carries anchored
    // stroke groups along with their lines.
    layout->setLineRule(m_container.get());
    m_text->setStamping(m_note->textStamping());
    m_playText->setAltText(m_text);
    connect(layout, &QAbstractTextDocumentLayout::documentSizeChanged, this, &NotePage::layoutDidComplete);
    connect(m_note->textStamping(), &TextStamping::textLaidOut, this, [this] { fitText(true); });
    // Anchors move with the edits the stamping routine reports, before the text changes and so
    // before the layout walks it. Text put in by a load, or lines the page adds at its end, are no
    // edit: the anchors read with the note stay as they were stored.
    connect(m_note->textStamping(), &TextStamping::anchorsMoved, this, &NotePage::textWillBeReplaced);
    connect(m_text, &SpellCheckedTextView::photoDropped, this, &NotePage::importDroppedPhoto);

    // A new note starts with 28 empty lines, each without a time.
    if (doc->isEmpty()) {
        TextStamping::DirectChange direct(m_note->textStamping());
        QTextCursor(doc).insertText(QString(InitialLineFeeds, QChar('\n')));
        m_note->stamps().seed(InitialLineFeeds, CharacterStamps::currentSystemTime());
    }

    updateFont();

    m_drawBackground = new InkToolPanel(*m_defaults);
    m_drawBackgroundAlive = m_drawBackground;
    m_drawBackground->setDrawing(m_drawing);
    m_drawBackground->selectTool(DrawingModel::initialTool(*m_defaults));
    m_drawBackground->changeDrawingMode();

    m_anchorView = std::make_unique<AnchorView>(this);

    setPageWidth(kInitialPageWidth);
    setPaperSegment(PaperStyles::segmentForStyle(m_bg->style()));
    // Selection and then text mode: a new page ends with the editable text on top.
    setNoteMode(NoteMode::Selection);
    setNoteMode(NoteMode::Text);
}

NotePage::~NotePage()
{
    disconnect(m_note->textDocument(), nullptr, this, nullptr);
    disconnect(m_note->textStamping(), nullptr, this, nullptr);
    if (m_photoEditor) {
        m_photoEditor->setOwner(nullptr);
        delete m_photoEditor->window();
        m_photoEditor = nullptr;
    }
    endCropActivity();
    if (m_drawBackgroundAlive)
        delete m_drawBackground;
    m_drawBackground = nullptr;
    m_pm->setOwner(nullptr);

    QTextDocument *doc = m_note->textDocument();
    SpellCheckHighlighter *highlighter = m_bgAlive ? m_text->spellChecker() : nullptr;
    if (auto *layout = qobject_cast<ExclusionTextLayout *>(doc->documentLayout()))
        layout->setLineRule(nullptr);
    if (m_bgAlive) {
        m_drawing->setCurrentNote(nullptr);
        m_playText->setOwner(nullptr);
        m_playText->setCurrentNote(nullptr);
        m_playText->setCharacterStamps(nullptr);
        delete m_bg;
    }
    // The note's text outlives its page: it goes back to a plain layout with no view behind it
    // before the spell checker lets go of it (which lays the text out again).
    doc->setDocumentLayout(nullptr);
    delete highlighter;
}

void NotePage::addToWiring(NoteWiring::Views &views)
{
    views.page = this;
    views.pageEditor = this;
}

// --- modes ---

void NotePage::setNoteMode(NoteMode mode)
{
    m_note->setMode(mode);
    // A note in a window restacks through the window; without one the page does it here.
    if (m_mode != mode)
        applyMode(mode);
}

void NotePage::applyMode(NoteMode mode)
{
    qCDebug(lcNote) << "page mode" << int(mode) << "page view" << m_playText->geometry() << "text"
                    << m_text->geometry();
    m_mode = mode;
    m_playText->setHighlighter(false);
    m_playText->setMarginOnly(false);
    emit toolPanelWanted(false);
    // Photo layer, page view, ink layer: the ink layer lies on top unless the mode says otherwise.
    m_photoBackground->raise();
    m_playText->raise();
    m_drawing->raise();
    m_text->setDisplayOnly(true);
    m_playText->processText();
    m_pm->setEditing(false);
    m_drawing->setEditable(false);
    if (m_drawBackgroundAlive)
        m_drawBackground->setDrawingModeActive(mode == NoteMode::Drawing);

    switch (mode) {
    case NoteMode::Selection: {
        QTextCursor c = m_text->textCursor();
        if (c.hasSelection()) {
            c.setPosition(c.selectionEnd());
            m_text->setTextCursor(c);
        }
        m_playText->clearSelection();
        m_playText->raise();
        m_playText->setFocus();
        break;
    }
    case NoteMode::Text: {
        m_playText->setHighlight({0, 0});
        const CharacterRange found = m_playText->selectedText();
        if (found.length > 0) {
            QTextCursor c(m_note->textDocument());
            c.setPosition(found.location);
            c.setPosition(found.location + found.length, QTextCursor::KeepAnchor);
            m_text->setTextCursor(c);
            m_playText->clearSelection();
        }
        m_playText->setMarginOnly(true);
        m_text->setDisplayOnly(false);
        m_text->raise();
        m_text->setFocus();
        break;
    }
    case NoteMode::Drawing: {
        m_playText->setHighlight({0, 0});
        m_drawing->setEditable(true);
        emit toolPanelWanted(true);
        m_drawing->raise();
        m_playText->setFocus();
        // The text reaches down to the ink layer's bottom, so ink drawn there has lines to follow.
        const double target = m_drawing->height() - 24.0;
        DrawingModel::addBlankLinesUntil(
            target, [this] { return m_playText->lowestCharLocation(); },
            [this] {
                if (!m_note->storage().isClosing())
                    m_note->textStamping()->addSomeEndlines();
                processText();
            },
            kMaxEndlineRounds);
        break;
    }
    case NoteMode::Highlight:
        m_playText->setHighlight({0, 0});
        m_playText->raise();
        m_playText->setHighlighter(true);
        m_playText->setFocus();
        break;
    case NoteMode::Camera:
        m_playText->setHighlight({0, 0});
        m_pm->setEditing(true);
        m_photoBackground->raise();
        m_photoBackground->setFocus();
        if (!m_revertToModeAfterPhotoMove && !m_defaults->contains(kPhotoFirstUse)) {
            // Remembered before the alert runs, so it is shown once even if the alert is cut short.
            m_defaults->setObjectForKey(kPhotoFirstUse, kPhotoFirstUse);
            showAlert(tr("Click where you want to insert a photo."));
        }
        break;
    default:
        break;
    }
    relayoutWindow();
    m_revertToModeAfterPhotoMove.reset();
}

// --- ink tools ---

void NotePage::changeDrawingMode(int tool)
{
    if (!m_drawBackgroundAlive)
        return;
    const bool known = tool == 0 || (tool >= 2 && tool <= 7);
    m_drawBackground->selectTool(known ? InkTool(tool) : InkTool::Pen);
    m_drawBackground->changeDrawingMode();
}

void NotePage::brushChange(double width)
{
    if (!m_drawBackgroundAlive)
        return;
    m_drawBackground->brushSize()->setValue(int(std::lround(std::clamp(width, 1.0, 30.0))));
    m_drawBackground->brushChange();
}

void NotePage::changeColor(const QColor &color)
{
    if (m_mode != NoteMode::Drawing || !color.isValid())
        return;
    qCDebug(lcNote) << "Color change" << color;
    if (m_drawBackgroundAlive)
        m_drawBackground->changeColor(color);
    else
        m_drawing->setColor(color.toRgb());
}

void NotePage::changeColor()
{
    // A text box just placed (or being typed in) takes the ink colour for what is typed next.
    if (auto *edit = qobject_cast<QTextEdit *>(QApplication::focusWidget())) {
        if (m_drawing->isAncestorOf(edit))
            edit->setTextColor(m_drawing->color());
    }
}

void NotePage::drawingFontChange()
{
    // The font pop-ups live in the window's tool popover, which applies them to the box.
    emit drawingFontWanted();
}

void NotePage::setDrawingFontColor(const QFont &font, const QColor &color)
{
    qCDebug(lcNote) << "Trying to select" << font.family() << font.pointSizeF() << color;
    if (m_drawBackgroundAlive && color.isValid())
        m_drawBackground->showColor(color);
    emit drawingFontShown(font, color);
}

// --- font ---

void NotePage::updateFont()
{
    // Size: the note's own choice, else the user's; a title that is no number leaves the default.
    const QVariantMap &dict = m_note->dict();
    const QString sizeTitle = dict.contains(kIndividualFontSize) ? dict.value(kIndividualFontSize).toString()
                                                                 : m_defaults->stringForKey(kCustomFontSize);
    qCDebug(lcNote) << "Loaded font size of" << sizeTitle;
    QFont font = m_note->storage().oldMacFont() ? QFont() : QFont(QStringLiteral("Avenir Next"));
    font.setWeight(QFont::Normal);
    font.setPointSizeF(kBaseFontSize);
    if (m_defaults->contains(kDefaultFontName)) {
        QFont chosen(m_defaults->stringForKey(kDefaultFontName));
        const double size = m_defaults->doubleForKey(kDefaultFontSize);
        chosen.setPointSizeF(size > 0 ? size : kBaseFontSize);
        if (chosen.exactMatch())
            font = chosen;
        else
            qCDebug(lcNote) << "default font not installed" << chosen.family();
    }
    bool ok = false;
    const double chosenSize = QString(sizeTitle).remove(QStringLiteral("pt")).trimmed().toDouble(&ok);
    if (ok && chosenSize >= 4 && chosenSize <= 400)
        font.setPointSizeF(chosenSize);

    QTextDocument *doc = m_note->textDocument();
    doc->setDefaultFont(font);
    m_playText->updateFontTo(font);
    QTextCharFormat typing = m_text->currentCharFormat();
    typing.setFontFamilies({font.family()});
    typing.setFontPointSize(font.pointSizeF());
    m_text->setCurrentCharFormat(typing);

    // The whole text takes the family and size; bold, italic and colours stay, and so do the
    // stamps (the units do not change, and neither does their number).
    const int before = m_playText->height();
    {
        TextStamping::DirectChange direct(m_note->textStamping());
        QTextCharFormat merge;
        merge.setFontFamilies({font.family()});
        merge.setFontPointSize(font.pointSizeF());
        // Selected inside an edit block: a cursor moved outside one has its block laid out at once,
        // which for the end of the text means all of it, before the new font lays it out again.
        QTextCursor all(doc);
        all.beginEditBlock();
        all.setPosition(0);
        all.setPosition(doc->characterCount() - 1, QTextCursor::KeepAnchor);
        all.mergeCharFormat(merge);
        all.endEditBlock();
    }
    processText();
    m_bg->update();
    qCDebug(lcNote) << "text height" << before << "->" << m_playText->height();
}

void NotePage::setFontSize(const QString &title)
{
    m_defaults->setObjectForKey(title, kCustomFontSize);
    m_note->mutableDict().insert(kIndividualFontSize, title);
    updateFont();
}

void NotePage::useSelectedFontForNewNotes()
{
    const QTextCursor c = m_text->textCursor();
    if (!c.hasSelection()) {
        showAlert(tr("Error: To choose a default font, select text that has the font you want, then hit "
                     "the 'Set Default Font' menu item."));
        return;
    }
    QTextCursor at(m_note->textDocument());
    at.setPosition(c.selectionStart() + 1);
    const QFont font = at.charFormat().font();
    const double size = font.pointSizeF() > 0 ? font.pointSizeF() : kBaseFontSize;
    m_defaults->setObjectForKey(font.family(), kDefaultFontName);
    m_defaults->setDoubleForKey(float(size), kDefaultFontSize);
    showAlert(tr("New notes will use %1 %2").arg(font.family()).arg(size, 0, 'f', 0));
}

// --- paper ---

void NotePage::setPaperSegment(int segment)
{
    m_paperSegment = segment;
    emit paperSegmentChanged(segment);
}

void NotePage::paperSelectionChanged(int segment)
{
    if (segment == PaperStyles::PDFSegment) {
        setBackgroundFile();
        return;
    }
    const int style = PaperStyles::styleForSegment(segment);
    if (style >= 0)
        setPlainBackgroundStyle(style);
}

void NotePage::setPlainBackgroundStyle(int style)
{
    PaperStyles::setDefaultBackgroundStyle(*m_defaults, style);
    m_bg->setStyle(style);
    m_bg->update();
    setPaperSegment(PaperStyles::segmentForStyle(style));
}

void NotePage::setBackgroundFile()
{
    const QString path = chooseFile(tr("Select a PDF to use for the background"), tr("PDF (*.pdf)"));
    qCDebug(lcNote) << "setBackgroundFile - 1";
    if (path.isEmpty()) {
        // Cancelled: the click on the PDF segment is undone unless a PDF paper is in place.
        if (!onPDF())
            setPaperSegment(PaperStyles::segmentForStyle(m_bg->style()));
        return;
    }
    if (!setBackgroundFileFromPath(path)) {
        showAlert(tr("The file could not be used as paper."));
        if (!onPDF())
            setPaperSegment(PaperStyles::segmentForStyle(m_bg->style()));
        return;
    }
    connect(
        this, &NotePage::backgroundFileUsed, this,
        [this](bool ok) {
            if (!ok)
                showAlert(tr("The file could not be used as paper."));
        },
        Qt::SingleShotConnection);
}

bool NotePage::setBackgroundFileFromPath(const QString &path)
{
    QString why;
    const QString name = PaperStyles::copyPDFPaper(path, m_note->autoSavePath(), &why);
    if (name.isEmpty())
        return false;
    const QString copy = QDir(m_note->autoSavePath()).filePath(name);
    qCDebug(lcNote) << "setBackgroundFile - 2";
    // A choice still opening gives way to this one.
    if (m_paperChoice && m_paperChoice->copy != copy)
        QFile::remove(m_paperChoice->copy);
    const bool wasChoosing = m_paperChoice.has_value();
    PaperChoice choice{path, copy, m_bg->style(), onPDF() ? m_bg->imageFile() : QString()};
    if (wasChoosing) {
        choice.previousStyle = m_paperChoice->previousStyle;
        choice.previousPDF = m_paperChoice->previousPDF;
    }
    m_paperChoice = choice;
    m_bg->setBackgroundImage(copy);
    return true;
}

void NotePage::backgroundFileOpened(bool ok)
{
    if (!m_paperChoice || m_bg->imageFile() != m_paperChoice->copy)
        return;
    const PaperChoice choice = *std::exchange(m_paperChoice, std::nullopt);
    if (!ok || m_bg->adjustedHeight() <= 0) {
        // Not a PDF with pages: the paper stays as it was and the copy goes.
        qCWarning(lcNote) << "PDF paper has no pages" << choice.source;
        if (choice.previousPDF.isEmpty())
            m_bg->setStyle(choice.previousStyle);
        else
            m_bg->setBackgroundImage(choice.previousPDF);
        QFile::remove(choice.copy);
        processText();
        if (!onPDF())
            setPaperSegment(PaperStyles::segmentForStyle(m_bg->style()));
        emit backgroundFileUsed(false);
        return;
    }

    // A narrow window is widened first: the PDF is scaled to the page width, which decides how
    // many blank lines reach its end.
    if (KVQNoteWindowInterface *window = m_note->noteWindow()) {
        QRectF frame = window->windowFrame();
        const int width = PaperStyles::windowWidthForPDFPaper(int(std::lround(frame.width())));
        if (frame.isValid() && width != int(std::lround(frame.width()))) {
            frame.setWidth(width);
            window->setWindowFrame(frame);
        }
    }
    qCDebug(lcNote) << "setBackgroundFile - 3";

    const int n = PaperStyles::blankLinesForPDFPaper(m_bg->adjustedHeight(), m_playText->height());
    if (n > 0) {
        // Blank lines down to the end of the PDF, without a time and not undoable.
        QTextDocument *doc = m_note->textDocument();
        QTextCursor c(doc);
        c.movePosition(QTextCursor::End);
        const int at = c.position();
        {
            TextStamping::DirectChange direct(m_note->textStamping());
            c.insertText(QString(n, QChar('\n')), m_text->currentCharFormat());
        }
        m_note->stamps().insertRun(at, n, -1.0, CharacterStamps::currentSystemTime(), 0,
                                   MakeEmptyUniversalTimecode());
        m_settingBackgroundPDF = true;
        m_playText->replaceRange({at, 0}, QString());
        m_settingBackgroundPDF = false;
        processText();
        if (QScrollArea *area = scrollArea())
            area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    }
    qCDebug(lcNote) << "setBackgroundFile - 5";
    m_note->setHasEdited(true);
    setPaperSegment(PaperStyles::PDFSegment);
    emit backgroundFileUsed(true);
}

// --- photos ---

void NotePage::addPhotoAt(const QPointF &point)
{
    // The camera was only lent to drag a dropped or pasted photo into place: a click on the page
    // beside it is the user going back to what they were doing, not asking for another photo.
    if (m_revertToModeAfterPhotoMove) {
        optionalRevert();
        return;
    }
    // Only the images this program can read are offered, never the note's own file.
    QStringList patterns;
    for (const QByteArray &format : QImageReader::supportedImageFormats())
        patterns << QStringLiteral("*.") + QString::fromLatin1(format);
    const QString path =
        chooseFile(tr("Select a photo to add"), tr("Images (%1)").arg(patterns.join(QLatin1Char(' '))));
    if (!path.isEmpty())
        addPhotoFromFileAt(path, point);
}

bool NotePage::addPhotoFromFileAt(const QString &path, const QPointF &point)
{
    QSize imageSize;
    const QString name = PhotoPlacement::copyPickedPhoto(path, m_note->autoSavePath(), nullptr, &imageSize);
    qCDebug(lcNote) << "Copied" << path << "as" << name;
    if (name.isEmpty() || imageSize.isEmpty()) {
        showAlert(tr("The file could not be loaded. Please select an image file."));
        return false;
    }
    // The photo's top lies 22 above the click; its right edge stays on the paper.
    const QSizeF size = PhotoPlacement::sizeForAddedPhoto(QSizeF(imageSize), point.x(), m_bg->width());
    return addPhotoRecord(name, QRectF(QPointF(point.x(), point.y() - PageTop), size), true);
}

bool NotePage::importPhotoFromData(const QByteArray &data, const QPointF &point)
{
    QString why;
    const QImage image = Photo::decodeImageData(data, &why);
    if (image.isNull()) {
        qCWarning(lcNote) << "dropped data is no image; no photo added" << data.size() << why;
        return false;
    }
    enterCameraModeForImport();
    const QString name = writeCapture(image);
    if (name.isEmpty())
        return false;
    // The top lies 40 above the drop point; the photo stays on the paper, as a clicked one does.
    return addPhotoRecord(name,
                          PhotoPlacement::rectForDroppedPhoto(
                              QSizeF(image.size()), QPointF(point.x(), point.y() - 40.0), m_bg->width()),
                          true);
}

bool NotePage::importDroppedPhoto(const QByteArray &data, const QPointF &mirrored)
{
    // The text view hands the drop point mirrored about the middle of the page's visible part;
    // mirrored back it is a point of the text view, which lies at (margin + indent, margin) of
    // the page.
    const QPointF inText = m_text->mirroredAboutVisibleMiddle(mirrored);
    return importPhotoFromData(data, inText + QPointF(m_text->x(), m_text->y() - PageTop));
}

bool NotePage::importPhotoFromVideo(const QImage &snapshot)
{
    if (snapshot.isNull()) {
        qCWarning(lcNote) << "no pane snapshot; no photo added";
        return false;
    }
    enterCameraModeForImport();
    const QString name = writeCapture(snapshot);
    if (name.isEmpty())
        return false;
    const QSizeF size = PhotoPlacement::sizeForPaneSnapshot(QSizeF(snapshot.size()), m_bg->width());
    // 10 below the bottom of the visible part of the page.
    double visibleBottom = m_bg->height();
    if (QScrollArea *area = scrollArea())
        visibleBottom =
            std::min(visibleBottom, double(area->verticalScrollBar()->value() + area->viewport()->height()));
    return addPhotoRecord(name, QRectF(QPointF(50.0, visibleBottom - PageTop - size.height() + 10.0), size),
                          false);
}

void NotePage::enterCameraModeForImport()
{
    // The photo can be dragged into place in camera mode; the next release on it goes back.
    const NoteMode kept = m_mode;
    m_revertToModeAfterPhotoMove = kept; // no first-use hint on the way through camera mode
    setNoteMode(NoteMode::Camera);
    m_revertToModeAfterPhotoMove = kept;
}

QString NotePage::writeCapture(const QImage &image)
{
    const QString name = PhotoPlacement::writePhotoImage(image, m_note->timecode(), m_note->autoSavePath());
    if (name.isEmpty())
        showAlert(tr("The photo could not be saved in the note."));
    return name;
}

PhotoRecord NotePage::photoRecord(const QString &fileName, const QRectF &rect) const
{
    PhotoRecord record;
    record.filename = fileName;
    record.absolutePosition = false;
    record.timecode = m_note->timecode();
    record.rect = rect;
    if (m_note->universalMode())
        record.universalTimecode = m_note->currentUniversalTime();
    return record;
}

bool NotePage::addPhotoRecord(const QString &fileName, const QRectF &rect, bool extendText)
{
    qCDebug(lcNote) << "New photo" << fileName << rect;
    if (!m_pm->addPhoto(photoRecord(fileName, rect)))
        return false;
    m_note->setHasEdited(true);
    setHasContent(true);
    if (extendText)
        growTextTo(rect.bottom());
    return true;
}

void NotePage::growTextTo(double bottom)
{
    PhotoPlacement::extendTextBelow(
        bottom, [this] { return double(m_playText->height()); },
        [this] {
            if (!m_note->storage().isClosing())
                m_note->textStamping()->addSomeEndlines();
            processText();
        });
}

void NotePage::photoMovedTo(const QRectF &rect)
{
    if (rect.y() + rect.height() > m_playText->height()) {
        qCDebug(lcNote) << "Adding some endlines for dragged photo";
        growTextTo(rect.y() + rect.height());
    }
}

void NotePage::photoMoved()
{
    for (Photo *p : m_pm->photos())
        p->setHasValidStoredLocation(false);
    recordInkAnchors();
    recordPhotoAnchors();
    setupPhotoExclusionPaths();
}

void NotePage::setupPhotoExclusionPaths()
{
    // Photo frames are page coordinates; the text view lies at (margin + indent, margin) of the
    // page view. Each rectangle keeps 10 clear to the left, right and above, none below.
    const QPointF textOrigin(m_playText->margin() + m_playText->indent(), m_playText->margin());
    QList<QRectF> paths;
    for (Photo *p : m_pm->photos()) {
        const QRectF f = p->frame().translated(-textOrigin);
        paths << QRectF(f.x() - kPhotoMargin, f.y() - kPhotoMargin, f.width() + 2 * kPhotoMargin,
                        f.height() + kPhotoMargin);
    }
    m_container->setExclusionPaths(paths);
    m_container->setPhotos(m_pm->photos());
    m_playText->clearLineHeightCache();
    if (auto *layout = qobject_cast<ExclusionTextLayout *>(m_note->textDocument()->documentLayout()))
        layout->setLineRule(m_container.get()); // lays the whole text out again
    relayoutWindow();
    m_text->viewport()->update();
}

void NotePage::optionalRevert()
{
    if (!m_revertToModeAfterPhotoMove)
        return;
    const NoteMode mode = *m_revertToModeAfterPhotoMove;
    m_revertToModeAfterPhotoMove.reset();
    setNoteMode(mode);
}

void NotePage::editImageWithCrop(const QImage &image, const QRectF &crop)
{
    if (m_photoEditor) {
        m_photoEditor->setOwner(nullptr);
        m_photoEditor->window()->deleteLater();
        m_photoEditor = nullptr;
    }
    endCropActivity();
    auto *editor = new PhotoEditor(m_bg ? m_bg->window() : nullptr);
    editor->setOwner(this);
    editor->setPhoto(image);
    editor->setCrop(crop);
    m_photoEditor = editor;
    connect(editor, &QObject::destroyed, this, [this, editor] {
        if (m_photoEditor != editor)
            return;
        // The sheet went without Done or Cancel (its window was destroyed): the crop has ended.
        m_photoEditor = nullptr;
        m_pm->doneCropping();
        endCropActivity();
    });
    // The sheet is one of the note's activities: saves and autosaves wait until it ends.
    m_note->performActivityWithSynchronousWaitingUsingBlock(
        [this](std::function<void()> done) { m_cropActivityDone = std::move(done); });
    editor->window()->open();
}

void NotePage::doneEditingPhoto()
{
    if (m_photoEditor) {
        m_pm->returnCrop(m_photoEditor->crop());
        m_photoEditor->window()->deleteLater();
    }
    m_pm->doneCropping();
    endCropActivity(); // a save held by the sheet now takes the new crop
}

void NotePage::cancelEditingPhoto()
{
    if (m_photoEditor)
        m_photoEditor->window()->deleteLater();
    m_pm->doneCropping();
    endCropActivity();
}

void NotePage::endCropActivity()
{
    if (!m_cropActivityDone)
        return;
    auto done = std::move(m_cropActivityDone);
    m_cropActivityDone = nullptr;
    done();
}

// --- heights ---

void NotePage::setPageWidth(double width)
{
    const double left = m_playText->margin() + m_playText->indent();
    const int textWidth = int(std::max(100.0, width - left - RightMargin));
    m_text->setMinSize(QSizeF(textWidth, 0));
    m_text->setGeometry(int(left), int(PageTop + m_playText->margin()), textWidth,
                        std::max(m_text->height(), 100));
    m_bg->resize(int(width), m_bg->height());
    m_container->setContainerSize(QSizeF(textWidth, m_container->containerSize().height()));
    processText();
}

void NotePage::processText()
{
    fitText(false);
}

void NotePage::fitText(bool edited)
{
    // The editable text fits its laid-out text (never less than the page view's minimum).
    QTextDocument *doc = m_note->textDocument();
    const double docHeight = doc->documentLayout()->documentSize().height();
    const int th = int(std::ceil(std::max(docHeight, m_playText->MIN_HEIGHT())));
    if (m_text->height() != th)
        m_text->resize(m_text->width(), th);
    if (edited)
        m_playText->replaceRange({0, 0}, QString());
    else
        m_playText->processText();
    // Photos and stroke groups follow their lines while the text is laid out; text boxes follow
    // once it is.
    if (m_anchorView)
        m_drawing->moveTextBoxesToAnchorsIn(*m_anchorView);
    fixViewHeights();
}

void NotePage::fixViewHeights()
{
    if (m_settingBackgroundPDF || m_fixingHeights)
        return;
    m_fixingHeights = true;
    // A shorter page moves the scroll position with it; that is not the user scrolling.
    const NoteSeeking::OwnScroll own(m_note->seeking());
    const int width = m_bg->width();
    const int th = m_text->height();
    const QRect pageFrame(0, int(PageTop), width, th);
    bool resized = false;
    if (m_playText->geometry() != pageFrame || m_bg->height() != th + int(PageTop)) {
        m_playText->setFrame(pageFrame);
        m_playText->resize(width, th);
        m_bg->resize(width, th + int(PageTop));
        const QRect layer(0, 0, width, th + int(PageTop));
        m_drawing->setGeometry(layer);
        m_photoBackground->setGeometry(layer);
        m_pm->setLayerHeight(layer.height());
        resized = true;
        if (m_liveResizeEnded) {
            m_liveResizeEnded = false;
            m_liveResizeStarted = false;
            if (!m_inInitialWindowLoad)
                m_pm->rescaleUsingRecordedOffsetsTo(*m_anchorView);
        }
    }
    if (m_liveResizeStarted) {
        m_liveResizeIsActuallyLive = true;
        if (!m_inInitialWindowLoad) {
            m_pm->rescaleUsingRecordedOffsetsTo(*m_anchorView);
            recordPhotoAnchors();
            recordInkAnchors();
        }
    }
    if (resized)
        relayoutWindow();
    m_fixingHeights = false;
}

void NotePage::setLiveResizeStarted(bool on)
{
    if (on && !m_liveResizeStarted && !m_inInitialWindowLoad) {
        // Anchors are taken against the layout before the resize and kept until it ends.
        recordInkAnchors();
        recordPhotoAnchors();
        m_pm->setStoreLocationUntilRestored(true);
    }
    m_liveResizeStarted = on;
}

void NotePage::layoutDidComplete()
{
    if (m_managingLayoutCompletion >= MaxLayoutNesting) {
        qCDebug(lcNote) << "Too many setExclusionPaths";
        return;
    }
    ++m_managingLayoutCompletion;
    // The margin's line caches follow edits by themselves, and whatever else moves lines clears
    // them where it does.
    fitText(true);
    --m_managingLayoutCompletion;
    m_pm->setStoreLocationUntilRestored(false);
}

void NotePage::relayoutWindow()
{
    if (KVQNoteWindowInterface *window = m_note->noteWindow())
        window->resizetmpv();
}

void NotePage::textWillBeReplaced(int location, int length, int newLength)
{
    // Items without an anchor (a stroke just drawn, a photo just placed) take one first, against
    // the layout before the edit.
    anchorNewItems();
    m_pm->textReplacedInRange(location, length, newLength);
    m_drawing->textReplacedInRange(location, length, newLength);
}

// --- NotePageInterface ---

void NotePage::applyHighlighting()
{
    m_playText->applyHighlighting();
}

QPointF NotePage::locationForCharacter(int index) const
{
    return m_playText->locationForCharacter(index);
}

double NotePage::frameHeight() const
{
    return m_playText->height();
}

void NotePage::scrollTextRectToVisible(const QRectF &rect)
{
    // Measured up from the page view's bottom edge; the scroll area wants paper coordinates.
    const double top = frameHeight() - (rect.y() + rect.height());
    if (QScrollArea *area = scrollArea()) {
        const QRectF r(rect.x(), top + PageTop, rect.width(), rect.height());
        area->ensureVisible(int(r.center().x()), int(r.center().y()), int(r.width() / 2) + 1,
                            int(r.height() / 2) + 1);
    }
}

void NotePage::showLoadedNote()
{
    if (!showsNote())
        return;
    applyHighlighting();
    finishLoading();
}

void NotePage::showTrim(float deletedSeconds, float lengthSeconds)
{
    if (!showsNote())
        return;
    m_playText->applyHighlighting();
    m_drawing->adjustTimecodeForDeletedAudio(deletedSeconds);
    m_drawing->truncateTimecodesAfter(lengthSeconds);
    m_drawing->update();
    m_pm->adjustTimecodeForDeletedAudio(deletedSeconds);
    m_pm->truncateTimecodesAfter(lengthSeconds);
    m_photoBackground->update();
}

void NotePage::showFollowedCharacter(int index)
{
    if (!showsNote())
        return;
    m_playText->setHighlight({index, 1});
    m_playText->update();
}

void NotePage::showFollowTime(double seconds, bool universal)
{
    if (!showsNote())
        return;
    // Strokes made after this many seconds of playback are drawn faded.
    m_drawing->setPlayTime(float(seconds));
    m_pm->updateTime(seconds);
    if (universal)
        m_bg->update();
}

bool NotePage::showsNote() const
{
    return m_bgAlive && m_note->page() == this;
}

double NotePage::pageWidth() const
{
    return m_playText->width();
}

void NotePage::layOutAtWidth(double width)
{
    setPageWidth(width);
}

void NotePage::initialProcessText()
{
    m_playText->initialProcessText();
    processText();
}

bool NotePage::showSystemTime() const
{
    return m_playText->showSystemTime();
}

QVariantMap NotePage::drawingRepresentation() const
{
    return m_drawing->representation();
}

QVariantMap NotePage::universalDrawingRepresentation(bool fromWeb, bool fromAudio, int urlIndex) const
{
    return DrawingModel::universalRepresentation(m_drawing->representation(), fromWeb, fromAudio, urlIndex);
}

void NotePage::loadDrawingRepresentation(const QVariantMap &drawing)
{
    QString why;
    if (!m_drawing->loadRepresentation(drawing, &why))
        qCWarning(lcNote) << "ink partly unreadable" << why;
}

void NotePage::anchorNewItems()
{
    // Only items without an anchor: recording a valid anchor again against a layout that is about
    // to change would move its item by the rounding between line and character geometry.
    recordInkAnchors(true);
    const auto &photos = m_pm->photos();
    if (std::any_of(photos.begin(), photos.end(), [](Photo *p) { return !p->hasValidStoredLocation(); }))
        recordPhotoAnchors();
}

void NotePage::recordInkAnchors()
{
    recordInkAnchors(false);
}

void NotePage::recordInkAnchors(bool onlyUnanchored)
{
    m_drawing->recordCharacterIndexAndOffsetsIn(*m_anchorView, onlyUnanchored);
}

void NotePage::clearDrawing()
{
    m_drawing->cleanupForReuse();
}

QVariantList NotePage::photoRepresentation() const
{
    return m_pm->representation();
}

void NotePage::loadPhotos(const QVariantList &photos)
{
    m_pm->load(photos); // which sets up the text's way around them, once
}

void NotePage::recordPhotoAnchors()
{
    m_pm->recordCharacterIndexAndOffsetsIn(*m_anchorView);
}

void NotePage::clearPhotos()
{
    m_pm->cleanForReuse();
    setupPhotoExclusionPaths();
}

int NotePage::backgroundStyle() const
{
    return m_bg->style();
}

void NotePage::setBackgroundStyle(int style)
{
    m_bg->setStyle(style);
    setPaperSegment(PaperStyles::segmentForStyle(style));
}

QString NotePage::pdfBackgroundPath() const
{
    return m_bg->pdfView() ? m_bg->imageFile() : QString();
}

void NotePage::setPDFBackgroundPath(const QString &path)
{
    if (path.isEmpty())
        return;
    m_bg->setBackgroundImage(path);
    setPaperSegment(PaperStyles::PDFSegment);
}

void NotePage::finishLoading()
{
    processText();
    if (QScrollArea *area = scrollArea())
        area->verticalScrollBar()->setValue(0);
    setNoteMode(NoteMode::Selection);
}

// --- RichTextViewOwner ---

void NotePage::loadTimeForCharacterWithOffset(int index, double offset)
{
    m_note->seeking()->loadTimeForCharacterWithOffset(index, float(offset));
}

void NotePage::processTouch(const QPointF &pagePoint)
{
    if (showsNote() && !m_drawing->touchesADrawing(pagePoint))
        m_pm->processTouch(pagePoint);
}

CharacterRange NotePage::selectedRange() const
{
    if (m_mode == NoteMode::Text) {
        const QTextCursor c = m_text->textCursor();
        return {c.selectionStart(), c.selectionEnd() - c.selectionStart()};
    }
    return m_playText->selectedText();
}

void NotePage::clearSelection()
{
    QTextCursor c = m_text->textCursor();
    c.setPosition(c.selectionEnd());
    m_text->setTextCursor(c);
}

void NotePage::setHasEdited(bool edited)
{
    m_note->setHasEdited(edited);
}

void NotePage::setHasContent(bool hasContent)
{
    // The note's own flag follows its text and undo lists; a page item marks the note edited.
    if (hasContent)
        m_note->setHasEdited(true);
}

void NotePage::registerTextChange(const TextChange &change)
{
    m_note->textStamping()->registerTextChange(change);
}

void NotePage::selectAll()
{
    m_text->selectAll();
}

QAbstractScrollArea *NotePage::sv() const
{
    return scrollArea();
}

QUndoStack *NotePage::noteUndoManager() const
{
    return m_note->undoManager();
}

// --- DrawingOwner ---

double NotePage::timecode() const
{
    return m_note->timecode();
}

UniversalTimecode NotePage::currentUniversalTime() const
{
    return m_note->currentUniversalTime();
}

void NotePage::addUndo(UndoItem *item)
{
    m_note->undoLists()->addUndo(item);
}

void NotePage::processMarginTouch(const QPointF &pagePoint)
{
    if (showsNote() && m_note->seeking()->marginTouchSeeks())
        m_playText->handleMarginTouch(pagePoint);
}

bool NotePage::onPDF() const
{
    return m_bg->style() == Background::Blank && m_bg->pdfView() && !m_bg->imageFile().isEmpty();
}

bool NotePage::onYellow() const
{
    return m_bg->style() == Background::YellowPad;
}

bool NotePage::darkAppearance() const
{
    return m_bg->isDark();
}

void NotePage::scrollRectToVisible(const QRectF &inkRect)
{
    QScrollArea *area = scrollArea();
    if (!area)
        return;
    const QRectF r = m_drawing->model().geometry().inkToView(inkRect).translated(m_drawing->pos());
    area->ensureVisible(int(r.center().x()), int(r.center().y()), int(r.width() / 2) + 1,
                        int(r.height() / 2) + 1);
}

void NotePage::setTimecode(double seconds)
{
    m_note->seeking()->setTimecode(seconds);
}

void NotePage::setUniversalTimecode(const UniversalTimecode &universalTimecode)
{
    m_note->seeking()->setUniversalTimecode(universalTimecode);
}

// --- PhotoOwner ---

QString NotePage::autoSavePath() const
{
    return m_note->autoSavePath();
}

// --- helpers ---

QScrollArea *NotePage::scrollArea() const
{
    for (QWidget *w = m_bg ? m_bg->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(w))
            return area;
    }
    return nullptr;
}

void NotePage::showAlert(const QString &message)
{
    if (m_alert) {
        m_alert(message);
        return;
    }
    TakeAwareAlert::show(m_bg ? m_bg->window() : nullptr, QMessageBox::NoIcon, QString(), message);
}

QString NotePage::chooseFile(const QString &title, const QString &filter)
{
    if (m_chooser)
        return m_chooser(title, filter);
    return FilePanels::openFile(m_bg ? m_bg->window() : nullptr, title, filter);
}
