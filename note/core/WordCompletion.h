#pragma once
#include <QObject>
#include <QStringList>

class TextStamping;
class UserDefaults;

// Complete Word: finishes the word before the caret with the longest matching word already in
// the note; repeated at once it offers the next candidate, and when none is left it takes the
// completion back and starts over. Insertions go through the stamping like typing. Owned by the
// note; main thread.
class WordCompletion : public QObject
{
    Q_OBJECT
public:
    explicit WordCompletion(TextStamping *stamping, QObject *parent = nullptr);

    // The remainders, in text order with repeats, of the note's words that start with the word
    // before `location` (case-insensitive) and are longer than it. Empty prefix: none.
    static QStringList completions(const QString &text, int location);

    // Runs the command with the caret at `location` (the end of the selection). Answers where the
    // caret goes; *nothingFound is set when there was no candidate at all. *firstUse is set when
    // nothing was found and the user has never been told what the command does: the user default
    // "completedWord" is then set and saved, and the caller shows explanation().
    int completeWord(int location, bool *nothingFound = nullptr, bool *firstUse = nullptr);

    // The preferences that remember the one-time explanation; null: the user's standard defaults.
    void setUserDefaults(UserDefaults *defaults) { m_defaults = defaults; }
    // The one-time explanation of the command, translated.
    static QString explanation();

    bool recompletionPossible() const { return m_recompletionPossible; }

private:
    static bool isWordBreak(QChar c);

    TextStamping *m_stamping;
    UserDefaults *m_defaults = nullptr;
    QStringList m_possibleCompletions;
    int m_replacementLocation = 0;
    int m_replacementLength = 0;
    int m_completionSelection = -1;
    bool m_recompletionPossible = false;
    bool m_inserting = false;
};
