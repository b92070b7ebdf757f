#include "ProgressTextField.h"

#include <QKeyEvent>
#include <QPainter>

ProgressTextField::ProgressTextField(QWidget *parent) : QLineEdit(parent)
{
    connect(this, &QLineEdit::textEdited, this, [this] { beginEditing(); });
    connect(this, &QLineEdit::editingFinished, this, [this] { endEditing(); });
}

void ProgressTextField::setProgress(double progress)
{
    m_progress = progress;
    update();
}

void ProgressTextField::setStringValue(const QString &text)
{
    if (m_editing)
        return;
    setText(text);
}

void ProgressTextField::beginEditing()
{
    m_editing = true;
    m_drawProgress = false;
    update();
}

void ProgressTextField::endEditing()
{
    m_editing = false;
    m_drawProgress = true;
    update();
}

void ProgressTextField::updateCompletions()
{
    const QString typed = text();
    if (typed.isEmpty() || !m_completion)
        return;
    const int start = hasSelectedText() ? selectionStart() : cursorPosition();
    const int end = hasSelectedText() ? selectionEnd() : cursorPosition();
    if (end != typed.size())
        return;
    const QString completed = m_completion(typed.left(start));
    if (completed.isEmpty() || !completed.startsWith(typed.left(start)))
        return;
    setText(completed);
    setSelection(int(completed.size()), start - int(completed.size()));
}

void ProgressTextField::keyReleaseEvent(QKeyEvent *event)
{
    QLineEdit::keyReleaseEvent(event);
    // Deleting never completes again, or the deleted tail would come straight back.
    if (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete)
        return;
    if (!event->text().isEmpty() && event->text().at(0).isPrint())
        updateCompletions();
}

void ProgressTextField::mousePressEvent(QMouseEvent *event)
{
    QLineEdit::mousePressEvent(event);
    m_drawProgress = false;
    update();
}

void ProgressTextField::focusInEvent(QFocusEvent *event)
{
    update();
    QLineEdit::focusInEvent(event);
}

void ProgressTextField::focusOutEvent(QFocusEvent *event)
{
    update();
    QLineEdit::focusOutEvent(event);
}

void ProgressTextField::paintEvent(QPaintEvent *event)
{
    QLineEdit::paintEvent(event);
    if (!m_drawProgress || m_progress <= 0.0)
        return;
    QPainter p(this);
    const bool dark = palette().color(QPalette::Base).lightness() < 128;
    QColor shade = dark ? QColor(120, 170, 255, 90) : QColor(40, 110, 230, 60);
    p.fillRect(QRectF(0, 0, m_progress * width(), height()), shade);
}
