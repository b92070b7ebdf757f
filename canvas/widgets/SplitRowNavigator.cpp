/*
 * Takes over vertical caret movement in a text edit whose document is laid out by
 * ExclusionTextLayout. The constructor installs the event filter; the filter turns a key press
 * into a point or row move, asks the layout for the matching text position, and moves the caret or
 * extends the selection to it. Returning false hands the event on to the text view untouched.
 */
#include "SplitRowNavigator.h"

#include <QKeyEvent>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextEdit>

#include "ExclusionTextLayout.h"

SplitRowNavigator::SplitRowNavigator(QTextEdit *textView) : QObject(textView), m_textView(textView)
{
    textView->installEventFilter(this);
}

bool SplitRowNavigator::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_textView || event->type() != QEvent::KeyPress)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    const bool page = key->key() == Qt::Key_PageUp || key->key() == Qt::Key_PageDown;
    if (key->key() != Qt::Key_Up && key->key() != Qt::Key_Down && !page)
        return false;
    // Arrow keys on the numeric keypad carry KeypadModifier, so it is masked out before the test.
    // Ctrl or Alt combinations stay with the text view.
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    if (mods != Qt::NoModifier && mods != Qt::ShiftModifier)
        return false;
    auto *layout = qobject_cast<ExclusionTextLayout *>(m_textView->document()->documentLayout());
    if (!layout)
        return false;
    QTextCursor cursor = m_textView->textCursor();
    layout->ensureLaidOutThrough(cursor.position()); // the caret's true place, not an estimate
    const QRect caret = m_textView->cursorRect(cursor);
    // cursorRect is in viewport coordinates, so the scroll offset is added to reach the layout's
    // document coordinates.
    const qreal x = caret.center().x() + m_textView->horizontalScrollBar()->value();
    int target = -1;
    if (page) {
        // A page is the viewport's height: the caret keeps its place on the screen.
        const int step = m_textView->viewport()->height() * (key->key() == Qt::Key_PageDown ? 1 : -1);
        const qreal y = caret.center().y() + m_textView->verticalScrollBar()->value() + step;
        target = layout->hitTest(QPointF(x, y), Qt::FuzzyHit);
        // Scrolls only after y was computed from the old scroll value; the other way round, the
        // step would count twice.
        m_textView->verticalScrollBar()->setValue(m_textView->verticalScrollBar()->value() + step);
    } else {
        target = layout->positionForVerticalMove(cursor.position(), key->key() == Qt::Key_Down, x);
    }
    if (target < 0)
        return false; // first or last row: the text view's own handling applies
    cursor.setPosition(target, mods == Qt::ShiftModifier ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
    m_textView->setTextCursor(cursor);
    m_textView->ensureCursorVisible();
    return true;
}
