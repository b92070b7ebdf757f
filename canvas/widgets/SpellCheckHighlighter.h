#pragma once
#include <QHash>
#include <QList>
#include <QStringList>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTimer>
#include <functional>
#include <memory>
#include <utility>

class Hunspell;
class SpellingDictionary;

// Underlines misspelled words of a text with the installed English dictionary (libhunspell).
// The dictionary is read on a worker thread: until it has been read, and without one, it marks
// nothing; once it arrives the text is checked again as after turning spelling on, which checks
// a text of more than BulkBlockCount blocks or BulkCharacterCount characters in the slices below
// (a long text of few paragraphs would hold the window as long as one of many). A change that
// touches more than BulkBlockCount blocks (a large paste) is not checked inside the change: its
// blocks are marked unchecked and checked afterwards in slices of about SliceMilliseconds from a
// zero-interval timer, visible blocks first. Smaller changes are checked at once: an edit inside one
// paragraph checks only the words it touched, keeping what the last check of that paragraph found
// elsewhere in it (a key in a long paragraph costs the same as one in a short one). Owned by the
// text view that shows the document; main thread. Give it its document at construction only
// (setDocument() would lose the order of the change handlers the bulk detection relies on).
class SpellCheckHighlighter : public QSyntaxHighlighter
{
    Q_OBJECT
public:
    static constexpr int BulkBlockCount = 300;
    static constexpr int BulkCharacterCount = 20000;
    static constexpr int SliceMilliseconds = 4;

    // `dictionary` null: the process's (SpellingDictionary::shared()), whose read this starts.
    explicit SpellCheckHighlighter(QTextDocument *document, SpellingDictionary *dictionary = nullptr);
    ~SpellCheckHighlighter() override;

    // false until the dictionary has been read, and for good when there is none.
    bool hasDictionary() const { return m_dictionary != nullptr; }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    bool isMisspelled(const QString &word) const;
    // Replacement candidates, best first; empty without a dictionary.
    QStringList suggestions(const QString &word) const;

    // true while blocks of a large change still wait for their check.
    bool isCheckPending() const { return !m_pending.isEmpty(); }
    // The character range [first, last] the user sees; its unchecked blocks are checked before
    // the others. Asked at the start of a background pass and after visibleAreaChanged().
    void setVisibleRangeSource(std::function<std::pair<int, int>()> source)
    {
        m_visibleRange = std::move(source);
    }
    // The view scrolled: the next slice starts with the blocks now visible.
    void visibleAreaChanged() { m_visibleFirst = true; }
    // How many words have been looked up so far (answered by the dictionary or from memory).
    quint64 wordsLookedUp() const { return m_wordsLookedUp; }

signals:
    // The last unchecked block of the large changes so far has been checked.
    void backgroundCheckFinished();

protected:
    void highlightBlock(const QString &text) override;

private:
    // A run of blocks that may hold unchecked ones; the cursors follow later edits.
    struct PendingRange
    {
        QTextCursor next; // the block to look at next
        QTextCursor last; // inside the last block of the run
    };
    void beforeContentsChange(int from, int removed, int added);
    void afterContentsChange();
    void checkSlice();
    void checkVisibleBlocks();
    void checkBlockIfPending(const QTextBlock &block);
    void markPendingRun();
    void checkWords(const QString &text);
    void useDictionary(std::shared_ptr<Hunspell> dictionary);
    // Every block checked again: at once in a short text, else in the background, visible first.
    void recheckAll();

    // The two handlers around the base class's own, cut in the destructor.
    QMetaObject::Connection m_documentConnections[2];
    std::shared_ptr<Hunspell> m_dictionary; // shared by every highlighter of its SpellingDictionary
    // The dictionary's answers so far (word -> misspelled): a typed key checks its paragraph's
    // words again, and a note's words recur. Cleared with a new dictionary; at most KnownWords.
    mutable QHash<QString, bool> m_known;
    static constexpr qsizetype KnownWords = 50000;
    bool m_enabled = true;
    // Inside a large change: highlightBlock() only marks the block unchecked and widens
    // [m_bulkFirst, m_bulkLast] (positions of the first and last block it saw; -1 = none).
    bool m_bulk = false;
    int m_bulkFirst = -1;
    int m_bulkLast = -1;
    // The change being reported (document positions), between the handlers around the base
    // class's; `from` -1 outside a change.
    struct Change
    {
        int from = -1;
        int removed = 0;
        int added = 0;
    } m_change;
    mutable quint64 m_wordsLookedUp = 0;
    QTextCharFormat m_misspelledFormat;
    QList<PendingRange> m_pending;
    QTimer m_slice;
    std::function<std::pair<int, int>()> m_visibleRange;
    bool m_visibleFirst = false;
};
