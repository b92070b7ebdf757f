#include "TextChange.h"

#include <QTextCursor>
#include <QTextDocument>

QTextDocumentFragment TextChange::with() const
{
    if (!m_withIsPlain)
        return m_with;
    if (m_withPlain.isEmpty())
        return {};
    QTextDocument scratch;
    QTextCursor(&scratch).insertText(m_withPlain, m_withFormat);
    return QTextDocumentFragment(&scratch);
}

void TextChange::setWith(const QTextDocumentFragment &text)
{
    m_with = text;
    m_withPlain.clear();
    m_withIsPlain = false;
}

void TextChange::setWithPlainText(const QString &text, const QTextCharFormat &format)
{
    m_with = QTextDocumentFragment();
    m_withPlain = text;
    m_withFormat = format;
    m_withIsPlain = true;
}

void TextChange::insertWith(QTextCursor &cursor) const
{
    if (withIsEmpty())
        cursor.removeSelectedText();
    else if (m_withIsPlain)
        cursor.insertText(m_withPlain, m_withFormat);
    else
        cursor.insertFragment(m_with);
}

void TextChange::insertReplaced(QTextCursor &cursor) const
{
    if (m_replaced.isEmpty())
        cursor.removeSelectedText();
    else
        cursor.insertFragment(m_replaced);
}
