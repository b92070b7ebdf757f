/*
 * Completes the word before the caret from longer words in the note, and on an immediate repeat
 * swaps the last insertion for another candidate. completeWord gathers remainders through
 * completions, inserts the longest through TextStamping and remembers where it went, its length
 * and the resulting caret. The next call is a repeat if the caret is still there and no other edit
 * came between. Each choice leaves the candidate list; a repeat that finds it empty removes the
 * insertion and starts over.
 */
#include "WordCompletion.h"

#include <QRegularExpression>
#include <QTextCursor>
#include <QTextDocument>

#include "NoteLog.h"
#include "TextStamping.h"
#include "UserDefaults.h"

WordCompletion::WordCompletion(TextStamping *stamping, QObject *parent)
    : QObject(parent), m_stamping(stamping)
{
    // Any edit of the text ends a series of completions (the completion's own edits excepted).
    connect(stamping, &TextStamping::edited, this, [this] {
        // m_inserting is read when the signal arrives, so it covers signals emitted during the
        // replace call; one delivered later would end the series.
        if (!m_inserting)
            m_recompletionPossible = false;
    });
}

// Apostrophes and hyphens are punctuation, so "don't" counts as "don" and "t". Digits and symbols
// such as "$" belong to words.
bool WordCompletion::isWordBreak(QChar c)
{
    return c.isSpace() || c.isPunct() || c == QChar::ParagraphSeparator || c == QChar::LineSeparator;
}

QStringList WordCompletion::completions(const QString &text, int location)
{
    QStringList out;
    const int loc = std::clamp(location, 0, int(text.size()));
    int start = loc;
    while (start > 0 && !isWordBreak(text.at(start - 1)))
        --start;
    const QString prefix = text.mid(start, loc - start);
    // An empty prefix would match each word of the note.
    if (prefix.isEmpty())
        return out;
    int i = 0;
    const int n = int(text.size());
    while (i < n) {
        while (i < n && isWordBreak(text.at(i)))
            ++i;
        const int wordStart = i;
        while (i < n && !isWordBreak(text.at(i)))
            ++i;
        const int length = i - wordStart;
        // In "Government gov" with location 14 the prefix is "gov": "Government" yields "ernment",
        // while "gov" itself is not longer and drops out.
        if (length > prefix.size() &&
            QStringView(text).mid(wordStart, prefix.size()).compare(prefix, Qt::CaseInsensitive) == 0)
            out.append(text.mid(wordStart + prefix.size(), length - prefix.size()));
    }
    return out;
}

QString WordCompletion::explanation()
{
    return tr(
        "Complete Word will complete the word you're typing using what you've already typed in the note. "
        "For example, if your note contains the word \"government\" and you type \"gov\" then use the "
        "Complete Word command, it will add \"ernment\".");
}

int WordCompletion::completeWord(int location, bool *nothingFound, bool *firstUse)
{
    if (nothingFound)
        *nothingFound = false;
    if (firstUse)
        *firstUse = false;
    qCDebug(lcNote) << "Location =" << location;
    QTextDocument *doc = m_stamping->text();
    QTextCursor at(doc);
    // characterCount() includes the final paragraph separator, so the last caret position is one
    // less.
    at.setPosition(std::clamp(location, 0, doc->characterCount() - 1));
    const QTextCharFormat format = at.charFormat();

    const bool repeated = m_recompletionPossible && location == m_completionSelection;
    if (repeated && m_possibleCompletions.isEmpty()) {
        qCDebug(lcNote) << "Forcing a startover";
        // Cleared before the inner call, which then cannot count as a repeat and gathers
        // candidates afresh; the recursion goes one level deep.
        m_recompletionPossible = false;
        const int back = m_stamping->replaceCharactersInRange(m_replacementLocation, m_replacementLength,
                                                              QString(), format);
        return completeWord(back, nothingFound, firstUse);
    }
    if (!repeated) {
        QString text = doc->toPlainText();
        m_possibleCompletions = completions(text, location);
        if (m_possibleCompletions.isEmpty()) {
            if (nothingFound)
                *nothingFound = true;
            UserDefaults &defaults = m_defaults ? *m_defaults : UserDefaults::standard();
            if (!defaults.contains(QStringLiteral("completedWord"))) {
                defaults.setIntegerForKey(1, QStringLiteral("completedWord"));
                defaults.synchronize();
                if (firstUse)
                    *firstUse = true;
            }
            return location;
        }
    }
    // The longest remainder, the first among equally long ones.
    QString chosen;
    for (const QString &c : std::as_const(m_possibleCompletions)) {
        if (c.size() > chosen.size())
            chosen = c;
    }
    const QString original = chosen;
    chosen.remove(QRegularExpression(QStringLiteral("[.,!?]")));

    m_inserting = true;
    int caret;
    if (repeated) {
        // Replaces just the previous insertion, so the typed prefix stays in place.
        caret =
            m_stamping->replaceCharactersInRange(m_replacementLocation, m_replacementLength, chosen, format);
    } else {
        m_replacementLocation = location;
        caret = m_stamping->replaceCharactersInRange(location, 0, chosen, format);
    }
    m_inserting = false;
    m_replacementLength = int(chosen.size());
    m_recompletionPossible = true;
    m_completionSelection = caret;
    // Drops equal remainders together, so a repeat offers something different: from "ernment",
    // "ern", "ernment" the first call leaves "ern", the second leaves nothing, and the third
    // starts over.
    m_possibleCompletions.removeAll(original);
    return caret;
}
