#include "PageLineCache.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>

#include "ExclusionTextLayout.h"

QString ParagraphEntry::toString() const
{
    return QString::asprintf("%llu %d..%d <%f,%f,%f,%f>", static_cast<unsigned long long>(wrappedLineNumber),
                             lineRange.location, lineRange.length, lineRect.x(), lineRect.y(),
                             lineRect.width(), lineRect.height());
}

PageLineCache::PageLineCache(std::function<QTextDocument *()> document) : m_document(std::move(document)) {}

void PageLineCache::setPlacement(double margin, double indent)
{
    m_margin = margin;
    m_indent = indent;
}

void PageLineCache::ensureLayout(QTextDocument *document)
{
    if (document)
        document->documentLayout()->documentSize(); // the page's layout lays out only the top of a long text
}

void PageLineCache::ensureLayoutTo(QTextDocument *document, double layoutY)
{
    if (auto *layout = document ? qobject_cast<ExclusionTextLayout *>(document->documentLayout()) : nullptr)
        layout->ensureLaidOutTo(layoutY);
    else
        ensureLayout(document);
}

void PageLineCache::ensureWholeLayout(QTextDocument *document)
{
    if (auto *layout = document ? qobject_cast<ExclusionTextLayout *>(document->documentLayout()) : nullptr)
        layout->ensureLaidOut();
    else
        ensureLayout(document);
}

QTextBlock PageLineCache::firstBlockNotLaidOut(QTextDocument *document)
{
    if (auto *layout = document ? qobject_cast<ExclusionTextLayout *>(document->documentLayout()) : nullptr)
        return layout->firstDueBlock();
    return {};
}

void PageLineCache::clear()
{
    m_tops.clear();
    m_paragraphs.clear();
    m_blockFirstLine.clear();
    m_complete = false;
}

void PageLineCache::check()
{
    // What lays every line out again without an edit of the text: the text's width, its default
    // font and margin, and another layout.
    QTextDocument *doc = m_document();
    Basis basis;
    if (doc) {
        basis.layout = doc->documentLayout();
        basis.width = doc->pageSize().width();
        basis.documentMargin = doc->documentMargin();
        basis.font = doc->defaultFont();
    }
    basis.margin = m_margin;
    basis.indent = m_indent;
    if (basis == m_basis)
        return;
    m_basis = basis;
    clear();
}

void PageLineCache::dropFrom(int position)
{
    QTextDocument *doc = m_document();
    if (!doc || m_paragraphs.isEmpty()) {
        clear();
        return;
    }
    // The blocks before the one now holding `position` are as they were, and laid out as before:
    // the layout lays lines out from the top down.
    const QTextBlock block = doc->findBlock(position);
    const qsizetype kept = block.isValid() ? block.blockNumber() : doc->blockCount() - 1;
    if (kept <= 0) {
        clear();
        return;
    }
    if (kept < m_paragraphs.size()) {
        m_tops.resize(m_blockFirstLine.at(kept));
        m_paragraphs.resize(kept);
        m_blockFirstLine.resize(kept);
    }
    m_complete = false;
}

void PageLineCache::extend(double limit)
{
    QTextDocument *doc = m_document();
    if (m_tops.isEmpty())
        m_tops << m_margin;
    if (!doc) {
        m_complete = true;
        return;
    }
    if (m_complete)
        return;
    if (limit >= 0)
        ensureLayoutTo(doc, limit + 200);
    else
        ensureWholeLayout(doc);
    // Blocks from here on are not laid out yet: the caches end before them.
    const QTextBlock notLaidOut = firstBlockNotLaidOut(doc);
    const QTextBlock last = doc->lastBlock();
    QTextBlock block =
        m_paragraphs.isEmpty() ? doc->begin() : doc->findBlockByNumber(int(m_paragraphs.size()));
    // Positions are added up from the blocks' lengths: asking each block for its own walks the
    // text's tree.
    int position = m_paragraphs.isEmpty() ? 0 : m_paragraphs.last().lineRange.end() + 1;
    // A reader with a limit needs the blocks down to the one whose lines reach past it.
    bool reached = limit >= 0 && m_tops.size() > 1 && m_tops.last() > limit + 200;
    for (; block.isValid() && block != notLaidOut && !reached; block = block.next()) {
        const QTextLayout *tl = block.layout();
        const int lines = tl ? tl->lineCount() : 0;
        ParagraphEntry e;
        e.lineRange = {position, block.length() - 1};
        position += block.length();
        e.lineRect = QRectF(m_indent + m_margin, m_margin, 0, 0);
        m_blockFirstLine << m_tops.size();
        for (int i = 0; i < lines; ++i) {
            const QTextLine line = tl->lineAt(i);
            const QRectF f = line.rect().translated(tl->position());
            const double top = f.top() + m_margin;
            m_tops << top;
            if (block == last && i == lines - 1)
                m_tops << top + f.height();
            if (i == 0)
                e.lineRect = QRectF(f.x() + m_indent + m_margin, top, f.width(), f.height());
            reached = reached || (limit >= 0 && top + f.height() > limit + 200);
        }
        e.wrappedLineNumber = quint64(m_paragraphs.size());
        e.lineHeight = e.lineRect.height();
        m_paragraphs << e;
    }
    m_complete = !block.isValid();
}

void PageLineCache::fill()
{
    check();
    extend(-1);
}

void PageLineCache::fillTo(double limit)
{
    check();
    // A point above the text (the paper's rules start above it) needs the first lines only; a
    // negative limit would read the whole text.
    extend(std::max(0.0, limit));
}

double PageLineCache::originForLine(int line, int textLength)
{
    check();
    // Lines past the caches: they reach further down from where the caches end (twice as far each
    // time), rather than the whole text being laid out for a line near the top, or the text below
    // an edit far down for a line just below it.
    for (double step = 2000; line >= m_tops.size() && !m_complete; step *= 2)
        extend((m_tops.isEmpty() ? 0.0 : m_tops.last()) + step);
    if (line >= 0 && line < m_tops.size())
        return m_tops.at(line);
    if (textLength == 0 || m_tops.isEmpty())
        return double(line * 22);
    // Below the text: the last line's height on.
    const qsizetype c = m_tops.size();
    const double last = m_tops.at(c - 1);
    double step = 22;
    if (c >= 2 && last - m_tops.at(c - 2) > 0)
        step = last - m_tops.at(c - 2);
    return last + step * double(line - c);
}

int PageLineCache::lineAtOrAbove(double y)
{
    check();
    if (!m_complete && (m_tops.isEmpty() || m_tops.last() < y))
        fillTo(y);
    // The tops grow down the page (the lines of a split row share theirs).
    const auto below = std::lower_bound(m_tops.cbegin(), m_tops.cend(), y);
    return std::max(0, int(below - m_tops.cbegin()) - 1);
}
