#include "SpellCheckHighlighter.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QTextCharFormat>
#include <hunspell.hxx>

#include "CanvasLog.h"

QStringList SpellCheckHighlighter::dictionaryFolders()
{
    return {QStringLiteral("/usr/share/hunspell"), QStringLiteral("/usr/share/myspell/dicts")};
}

SpellCheckHighlighter::SpellCheckHighlighter(QTextDocument *document) : QSyntaxHighlighter(document)
{
    for (const QString &dir : dictionaryFolders()) {
        const QString aff = dir + QStringLiteral("/en_US.aff");
        const QString dic = dir + QStringLiteral("/en_US.dic");
        if (QFileInfo::exists(aff) && QFileInfo::exists(dic)) {
            try {
                m_dictionary = std::make_unique<Hunspell>(QFile::encodeName(aff).constData(),
                                                          QFile::encodeName(dic).constData());
            } catch (...) {
                qCWarning(lcCanvas) << "spelling dictionary could not be loaded" << dic;
                m_dictionary.reset();
            }
            break;
        }
    }
    if (!m_dictionary)
        qCWarning(lcCanvas) << "no English spelling dictionary found; spelling is not checked";
}

SpellCheckHighlighter::~SpellCheckHighlighter() = default;

void SpellCheckHighlighter::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    rehighlight();
}

bool SpellCheckHighlighter::isMisspelled(const QString &word) const
{
    if (!m_dictionary || word.isEmpty())
        return false;
    try {
        return !m_dictionary->spell(word.toStdString());
    } catch (...) {
        return false;
    }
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
