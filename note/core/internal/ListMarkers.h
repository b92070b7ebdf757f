#pragma once
#include <QString>
#include <optional>

class QTextDocument;

// Read access to a text by UTF-16 index, so the list rules run on a QString in tests and on the
// note's QTextDocument (whose block separators read as newlines) in the note.
class TextSource
{
public:
    virtual ~TextSource() = default;
    virtual int length() const = 0;
    virtual QChar at(int index) const = 0; // index inside [0, length())
};

class StringTextSource : public TextSource
{
public:
    explicit StringTextSource(const QString &text) : m_text(text) {}
    int length() const override { return int(m_text.size()); }
    QChar at(int index) const override { return m_text.at(index); }

private:
    const QString &m_text;
};

class DocumentTextSource : public TextSource
{
public:
    explicit DocumentTextSource(const QTextDocument *document) : m_document(document) {}
    int length() const override;
    QChar at(int index) const override;

private:
    const QTextDocument *m_document;
};

// The plain-character list markers of the note text: indentation (spaces, tabs), then "• ", a
// decimal number and ". ", or a capital letter and ". ". Stateless helpers; any thread.
class ListMarkers
{
public:
    enum Kind
    {
        Bullet = 0,
        Number = 1,
        Letter = 2
    };
    static constexpr int kMaxDigits = 1000;
    // List numbers saturate here: a line numbered with more digits than an int holds continues
    // with this number instead of wrapping to a negative one.
    static constexpr int kMaxNumber = 2147483647;

    static bool isNewline(QChar c);
    static bool isBlank(QChar c) { return c == u' ' || c == u'\t'; }

    // The index just after the last newline before `index`; 0 when there is none or index <= 0.
    static int startOfLineForIndex(const TextSource &text, int index);
    // The indentation width of the marker of the line holding `index` (space 1, tab 5), or -1
    // without a marker. A number marker sets *number, a letter marker *letter (its code); both are
    // otherwise left as they were.
    static int tabCountForBulletsIsNumberIsLetter(const TextSource &text, int index, int *number,
                                                  int *letter);

    static int nextNumber(int number) { return number >= kMaxNumber ? kMaxNumber : number + 1; }
    static QChar nextLetter(int letter) { return letter >= 'Z' ? QChar(u'A') : QChar(char16_t(letter + 1)); }

    // The marker a Return typed at `location` puts at the start of the new line; empty when the
    // line carries no list that continues.
    static QString continuationMarker(const TextSource &text, int location);
    // The default marker a list button starts: five spaces and the kind's first marker.
    static QString defaultMarker(Kind kind);

    struct Range
    {
        int location = 0;
        int length = 0;
    };
    // Backspace over the space of a marker at `location`: the whole range from just after the
    // newline before the marker through that space, or nothing when the rule does not apply
    // (not a marker space, first line of the text, text before the marker).
    static std::optional<Range> backspaceMarkerRange(const TextSource &text, int location);
};
