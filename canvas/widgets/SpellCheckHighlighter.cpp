#include "SpellCheckHighlighter.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextDocument>
#include <hunspell.hxx>

#include "SpellingDictionary.h"

namespace {
// Set on a block whose words have not been checked since its last change.
class UncheckedBlock : public QTextBlockUserData
{
};

bool isUnchecked(const QTextBlock &block)
{
    return dynamic_cast<UncheckedBlock *>(block.userData()) != nullptr;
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
    Q_UNUSED(removed);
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
    if (m_bulk && m_enabled && m_dictionary) {
        // Part of a large change: checked later by the slices.
        const int at = currentBlock().position();
        if (m_bulkFirst < 0 || at < m_bulkFirst)
            m_bulkFirst = at;
        m_bulkLast = std::max(m_bulkLast, at);
        if (!dynamic_cast<UncheckedBlock *>(currentBlockUserData()))
            setCurrentBlockUserData(new UncheckedBlock);
        return;
    }
    if (dynamic_cast<UncheckedBlock *>(currentBlockUserData()))
        setCurrentBlockUserData(nullptr);
    checkWords(text);
}

void SpellCheckHighlighter::checkWords(const QString &text)
{
    if (!m_enabled || !m_dictionary)
        return;
    static const QRegularExpression word(QStringLiteral("[\\p{L}][\\p{L}']*"));
    QTextCharFormat misspelled;
    misspelled.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline);
    misspelled.setUnderlineColor(Qt::red);
    for (auto it = word.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        QString w = m.captured();
        while (w.endsWith(u'\''))
            w.chop(1);
        if (isMisspelled(w))
            setFormat(int(m.capturedStart()), int(w.size()), misspelled);
    }
}
