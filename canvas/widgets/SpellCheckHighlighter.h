#pragma once
#include <QStringList>
#include <QSyntaxHighlighter>
#include <memory>

class Hunspell;

// Underlines misspelled words of a text with the installed English dictionary (libhunspell).
// Without a dictionary it marks nothing. Owned by the text view that shows the document; main
// thread.
class SpellCheckHighlighter : public QSyntaxHighlighter
{
    Q_OBJECT
public:
    explicit SpellCheckHighlighter(QTextDocument *document);
    ~SpellCheckHighlighter() override;

    bool hasDictionary() const { return m_dictionary != nullptr; }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    bool isMisspelled(const QString &word) const;
    // Replacement candidates, best first; empty without a dictionary.
    QStringList suggestions(const QString &word) const;

    // Where dictionaries are looked for: "<dir>/en_US.aff" and ".dic".
    static QStringList dictionaryFolders();

protected:
    void highlightBlock(const QString &text) override;

private:
    std::unique_ptr<Hunspell> m_dictionary;
    bool m_enabled = true;
};
