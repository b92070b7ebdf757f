/*
 * Keeps a font in two forms: the chosen name and natural size, and the font the editor shows,
 * which is that size times the scale. Changes of font or scale end in showFont(), while
 * updateTargetFont() works back from the editor. The editor is a child of the box and may be
 * destroyed before this object, hence the guarded pointer and the null checks.
 */
#include "MDTextView.h"

#include <QFontDatabase>
#include <QPalette>
#include <QTextEdit>
#include <QTimer>

#include "CanvasLog.h"
#include "InkFonts.h"

MDTextView::MDTextView(QWidget *box) : QObject(box), m_editor(new QTextEdit(box))
{
    m_editor->setAcceptRichText(false);
    m_editor->setFrameStyle(0);
    m_editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_editor->viewport()->setAutoFillBackground(false);
    m_editor->setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
    m_editor->document()->setDocumentMargin(2);
    m_targetFontName = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    m_targetFontSize = 14;
    showFont();
    setTextColor(m_color);
}

MDTextView::~MDTextView() = default;

QFont MDTextView::targetFont() const
{
    return InkFonts::fontNamed(m_targetFontName, m_targetFontSize);
}

void MDTextView::setFont(const QFont &font)
{
    // pointSizeF() is -1 for a font sized in pixels; 14 stands in for it.
    setFontNamed(font.family(), font.pointSizeF() > 0 ? font.pointSizeF() : 14);
}

void MDTextView::setFontNamed(const QString &storedName, double pointSize)
{
    m_targetFontName = storedName;
    m_targetFontSize = pointSize > 0 ? pointSize : 14;
    showFont();
    // With this object as context, the timer sends nothing once the object is gone.
    QTimer::singleShot(100, this, &MDTextView::fontApplied);
}

void MDTextView::setScale(float scale)
{
    // Kept above zero because updateTargetFont() divides by it.
    m_scale = scale > 0 ? scale : 1;
    showFont();
}

void MDTextView::showFont()
{
    if (!m_editor)
        return;
    QFont shown = InkFonts::fontNamed(m_targetFontName, m_targetFontSize * m_scale);
    m_editor->document()->setDefaultFont(shown);
    // The widget's own font is set as well, since updateTargetFont() reads it back from there.
    m_editor->QWidget::setFont(shown);
}

void MDTextView::updateTargetFont()
{
    if (!m_editor)
        return;
    const QFont shown = m_editor->font();
    m_targetFontName = shown.family();
    // A size of 14 shown at scale 1.5 is 21, and 21 / 1.5 gives 14 again.
    m_targetFontSize = shown.pointSizeF() / m_scale;
}

void MDTextView::setTextColor(const InkColor &color)
{
    qCDebug(lcCanvas) << "Text color is being set";
    m_color = color;
    if (!m_editor)
        return;
    QPalette palette = m_editor->palette();
    palette.setColor(QPalette::Text, color.toQColor());
    m_editor->setPalette(palette);
}
