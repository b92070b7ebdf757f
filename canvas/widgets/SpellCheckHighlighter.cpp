#include "SpellCheckHighlighter.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextDocument>
#include <hunspell.hxx>

#include "SpellingDictionary.h"

namespace {
struct Mark
{
    int start;
    int length;
};

// What the checker knows of a block: whether its words wait for their check since its last change
// (part of a large change), and what its last check found: the block's length then and its
// misspelled words in text order.
class BlockSpelling : public QTextBlockUserData
{
public:
    bool unchecked = false;
    int checkedLength = -1; // -1: the marks are not known
    QList<Mark> marks;
};

BlockSpelling *spellingOf(QTextBlockUserData *data)
{
    return dynamic_cast<BlockSpelling *>(data);
}

bool isUnchecked(const QTextBlock &block)
{
    const BlockSpelling *spelling = spellingOf(block.userData());
    return spelling && spelling->unchecked;
}

// Whether a word can hold the unit: anything but spaces, punctuation other than the apostrophe,
// digits, symbols and controls, which no word matched below ever holds. Letters of another
// Unicode version than the pattern's, marks and surrogates count as inside a word, so a range
// widened over them ends where the pattern's words end too.
bool mayBeInWord(QChar c)
{
    if (c == u'\'')
        return true;
    return !(c.isSpace() || c.isPunct() || c.isDigit() || c.isSymbol() ||
             c.category() == QChar::Other_Control);
}

// The part [*from, *to) of a block's text that a change reported in document positions (`from`,
// `removed`, `added`) may have touched, widened to whole words, with the marks of the block's last
// check outside it moved to where their words are now. False when the change is not inside the
// block alone or the last check's marks are not known: the block is then checked whole.
bool editedRange(const QString &text, int blockPosition, int changeFrom, int removed, int added,
                 const BlockSpelling &last, int *from, int *to, QList<Mark> *before, QList<Mark> *after)
{
    const int length = int(text.size());
    const int at = changeFrom - blockPosition;
    // A change that joined or split blocks never leaves the block's length as the last check
    // found it, plus what was added, minus what was removed.
    if (changeFrom < 0 || last.checkedLength < 0 || at < 0 || at + added > length ||
        last.checkedLength + added - removed != length)
        return false;
    int start = at;
    while (start > 0 && mayBeInWord(text.at(start - 1)))
        --start;
    int end = at + added;
    while (end < length && mayBeInWord(text.at(end)))
        ++end;
    // The text outside [start, end) is what it was, shifted by `shift` after the change.
    const int shift = added - removed;
    for (const Mark &m : last.marks) {
        if (m.start + m.length <= start)
            before->append(m);
        else if (m.start >= end - shift)
            after->append({m.start + shift, m.length});
    }
    *from = start;
    *to = end;
    return true;
}
} // namespace

// Built without a document first so that the bulk detection hears of each change before the base
// class re-highlights the changed blocks, and the closing handler after it.
SpellCheckHighlighter::SpellCheckHighlighter(QTextDocument *document, SpellingDictionary *dictionary)
    : QSyntaxHighlighter(static_cast<QObject *>(document))
{
    if (document) {
        m_documentConnections[0] = connect(document, &QTextDocument::contentsChange, this,
                                           &SpellCheckHighlighter::beforeContentsChange);
        setDocument(document);
        m_documentConnections[1] = connect(document, &QTextDocument::contentsChange, this,
                                           &SpellCheckHighlighter::afterContentsChange);
    }
    m_misspelledFormat.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline);
    m_misspelledFormat.setUnderlineColor(Qt::red);
    m_slice.setSingleShot(true);
    m_slice.setInterval(0);
    connect(&m_slice, &QTimer::timeout, this, &SpellCheckHighlighter::checkSlice);

    SpellingDictionary *source = dictionary ? dictionary : &SpellingDictionary::shared();
    if (source->isFinished()) {
        m_dictionary = source->dictionary();
    } else {
        connect(source, &SpellingDictionary::finished, this,
                [this, source] { useDictionary(source->dictionary()); });
        source->load();
    }
}

void SpellCheckHighlighter::useDictionary(std::shared_ptr<Hunspell> dictionary)
{
    m_dictionary = std::move(dictionary);
    m_known.clear();
    if (m_dictionary && m_enabled)
        recheckAll();
}

// The base destructor clears the document's formats, which the document reports as a change; our
// handlers must be gone by then, as this object no longer is one.
SpellCheckHighlighter::~SpellCheckHighlighter()
{
    for (const QMetaObject::Connection &connection : m_documentConnections)
        disconnect(connection);
    m_slice.stop();
}

void SpellCheckHighlighter::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    recheckAll();
}

void SpellCheckHighlighter::recheckAll()
{
    m_pending.clear();
    m_slice.stop();
    if (!m_dictionary)
        return; // nothing was marked, and nothing can be
    QTextDocument *doc = document();
    if (m_enabled && doc &&
        (doc->blockCount() > BulkBlockCount || doc->characterCount() > BulkCharacterCount)) {
        // Checking a long text at once would freeze the window (a just-opened note's, when the
        // dictionary arrives before its first paint): mark every block unchecked.
        m_bulk = true;
        rehighlight();
        m_bulk = false;
        markPendingRun();
        return;
    }
    rehighlight();
}

void SpellCheckHighlighter::beforeContentsChange(int from, int removed, int added)
{
    m_change = {from, removed, added};
    QTextDocument *doc = document();
    if (!doc || !m_enabled || !m_dictionary)
        return;
    const int first = doc->findBlock(from).blockNumber();
    QTextBlock lastBlock = doc->findBlock(from + added);
    const int last = lastBlock.isValid() ? lastBlock.blockNumber() : doc->blockCount() - 1;
    if (last - first + 1 > BulkBlockCount) {
        m_bulk = true;
        m_bulkFirst = m_bulkLast = -1;
    }
}

void SpellCheckHighlighter::afterContentsChange()
{
    m_change = Change{};
    if (!m_bulk)
        return;
    m_bulk = false;
    markPendingRun();
}

void SpellCheckHighlighter::markPendingRun()
{
    QTextDocument *doc = document();
    if (doc && m_bulkFirst >= 0) {
        PendingRange run{QTextCursor(doc), QTextCursor(doc)};
        run.next.setPosition(std::min(m_bulkFirst, doc->characterCount() - 1));
        run.last.setPosition(std::min(m_bulkLast, doc->characterCount() - 1));
        m_pending.append(run);
        m_visibleFirst = true;
        m_slice.start();
    }
    m_bulkFirst = m_bulkLast = -1;
}

void SpellCheckHighlighter::checkBlockIfPending(const QTextBlock &block)
{
    if (block.isValid() && isUnchecked(block))
        rehighlightBlock(block); // calls highlightBlock(), which clears the mark
}

void SpellCheckHighlighter::checkVisibleBlocks()
{
    m_visibleFirst = false;
    QTextDocument *doc = document();
    if (!m_visibleRange || !doc)
        return;
    const auto [from, to] = m_visibleRange();
    if (from < 0 || to < from)
        return;
    const int end = std::min(to, doc->characterCount() - 1);
    for (QTextBlock b = doc->findBlock(from); b.isValid() && b.position() <= end; b = b.next())
        checkBlockIfPending(b);
}

void SpellCheckHighlighter::checkSlice()
{
    QTextDocument *doc = document();
    if (!doc || !m_enabled) {
        m_pending.clear();
        return;
    }
    QElapsedTimer clock;
    clock.start();
    if (m_visibleFirst)
        checkVisibleBlocks();
    constexpr qint64 budget = qint64(SliceMilliseconds) * 1000000;
    while (!m_pending.isEmpty() && clock.nsecsElapsed() < budget) {
        PendingRange &run = m_pending.first();
        const QTextBlock block = doc->findBlock(run.next.position());
        // The run's end can have moved before its next block when text was deleted.
        if (!block.isValid() || block.position() > run.last.position()) {
            m_pending.removeFirst();
            continue;
        }
        checkBlockIfPending(block);
        const QTextBlock following = block.next();
        if (!following.isValid() || block.contains(run.last.position())) {
            m_pending.removeFirst();
            continue;
        }
        // A cursor made at the block rather than moved there: a move works out the caret's x on
        // the block's first line, which shapes that line and keeps its glyphs, block after block
        // of a long text.
        run.next = QTextCursor(following);
    }
    if (!m_pending.isEmpty())
        m_slice.start();
    else
        emit backgroundCheckFinished();
}

bool SpellCheckHighlighter::isMisspelled(const QString &word) const
{
    if (!m_dictionary || word.isEmpty())
        return false;
    ++m_wordsLookedUp;
    if (const auto known = m_known.constFind(word); known != m_known.cend())
        return *known;
    bool misspelled = false;
    try {
        misspelled = !m_dictionary->spell(word.toStdString());
    } catch (...) {
        return false;
    }
    if (m_known.size() >= KnownWords)
        m_known.clear();
    m_known.insert(word, misspelled);
    return misspelled;
}

QStringList SpellCheckHighlighter::suggestions(const QString &word) const
{
    QStringList out;
    if (!m_dictionary || word.isEmpty())
        return out;
    try {
        for (const std::string &s : m_dictionary->suggest(word.toStdString()))
            out.append(QString::fromStdString(s));
    } catch (...) {
        out.clear();
    }
    return out;
}

void SpellCheckHighlighter::highlightBlock(const QString &text)
{
    BlockSpelling *spelling = spellingOf(currentBlockUserData());
    if (m_bulk && m_enabled && m_dictionary) {
        // Part of a large change: checked later by the slices.
        const int at = currentBlock().position();
        if (m_bulkFirst < 0 || at < m_bulkFirst)
            m_bulkFirst = at;
        m_bulkLast = std::max(m_bulkLast, at);
        if (!spelling) {
            spelling = new BlockSpelling;
            setCurrentBlockUserData(spelling);
        }
        spelling->unchecked = true;
        spelling->checkedLength = -1;
        spelling->marks.clear();
        return;
    }
    if (!m_enabled || !m_dictionary) {
        if (spelling)
            setCurrentBlockUserData(nullptr);
        return;
    }
    if (!spelling) {
        spelling = new BlockSpelling;
        setCurrentBlockUserData(spelling);
    }
    spelling->unchecked = false;
    checkWords(text);
}

void SpellCheckHighlighter::checkWords(const QString &text)
{
    BlockSpelling *spelling = spellingOf(currentBlockUserData());
    int from = 0;
    int to = int(text.size());
    QList<Mark> before;
    QList<Mark> after;
    if (!editedRange(text, currentBlock().position(), m_change.from, m_change.removed, m_change.added,
                     *spelling, &from, &to, &before, &after)) {
        from = 0;
        to = int(text.size());
        before.clear();
        after.clear();
    }
    QList<Mark> marks = std::move(before);
    static const QRegularExpression word(QStringLiteral("[\\p{L}][\\p{L}']*"));
    // A range that ends inside the text ends before a unit no word holds, so the words found in
    // it alone are the words the whole text has there.
    const QString part = from == 0 && to == text.size() ? text : text.mid(from, to - from);
    for (auto it = word.globalMatch(part); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        QString w = m.captured();
        while (w.endsWith(u'\''))
            w.chop(1);
        if (isMisspelled(w))
            marks.append({from + int(m.capturedStart()), int(w.size())});
    }
    marks.append(after);
    for (const Mark &m : std::as_const(marks))
        setFormat(m.start, m.length, m_misspelledFormat);
    spelling->checkedLength = int(text.size());
    spelling->marks = std::move(marks);
}
