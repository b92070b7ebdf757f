/*
 * Holds a note's ink, photos and paper, and passes them between load, save and the page. While an
 * editor is set, a read asks it first and refreshes the stored copy, which then answers once the
 * editor is cleared. A setter stores the new value before it signals the page.
 */
#include "NotePageModel.h"

NotePageModel::NotePageModel(QObject *parent) : QObject(parent) {}

NotePageModel::~NotePageModel() = default;

QVariantMap NotePageModel::drawing() const
{
    if (m_editor)
        m_drawing = m_editor->drawingRepresentation();
    return m_drawing;
}

QVariantMap NotePageModel::universalDrawing(bool fromWeb, bool fromAudio, int urlIndex) const
{
    // The converted ink is not kept in m_drawing, so storedDrawing() still gives the note's own
    // times.
    return m_editor ? m_editor->universalDrawingRepresentation(fromWeb, fromAudio, urlIndex) : m_drawing;
}

void NotePageModel::setDrawing(const QVariantMap &drawing)
{
    m_drawing = drawing;
    emit drawingReplaced(m_drawing);
}

QVariantList NotePageModel::photos() const
{
    if (m_editor)
        m_photos = m_editor->photoRepresentation();
    return m_photos;
}

void NotePageModel::setPhotos(const QVariantList &photos)
{
    m_photos = photos;
    emit photosReplaced(m_photos);
}

void NotePageModel::clearContent()
{
    // Only ink and photos go; the paper style and PDF path stay.
    m_drawing.clear();
    m_photos.clear();
    emit contentCleared();
}

int NotePageModel::backgroundStyle() const
{
    if (m_editor)
        m_backgroundStyle = m_editor->backgroundStyle();
    return m_backgroundStyle;
}

void NotePageModel::setBackgroundStyle(int style)
{
    m_backgroundStyle = style;
    // A plain paper drops the PDF; the PDF comes after its style.
    m_pdfBackgroundPath.clear();
    emit backgroundStyleSet(style);
}

QString NotePageModel::pdfBackgroundPath() const
{
    if (m_editor)
        m_pdfBackgroundPath = m_editor->pdfBackgroundPath();
    return m_pdfBackgroundPath;
}

void NotePageModel::setPDFBackgroundPath(const QString &path)
{
    if (path.isEmpty())
        return;
    // The page hears of this style change only through pdfBackgroundPathSet; backgroundStyleSet is
    // not emitted.
    m_backgroundStyle = BlankStyle;
    m_pdfBackgroundPath = path;
    emit pdfBackgroundPathSet(path);
}

void NotePageModel::setPaperOffset(double offset)
{
    // Nothing is stored here, so a value set while no page is connected is lost.
    emit paperOffsetSet(offset);
}

void NotePageModel::setPDFAdjustment(double adjustment)
{
    emit pdfAdjustmentSet(adjustment);
}

void NotePageModel::setInkOffsetCorrection(double correction)
{
    emit inkOffsetCorrectionSet(correction);
}
