/*
 * Converts between RTF bytes and a QTextDocument. Writing first copies the document into a
 * RichTextSnapshot of plain values, then builds the RTF from that alone, so the second step needs
 * no document. Reading runs a Reader over the bytes: braces save and restore a GroupState, control
 * words change it, and characters are held back until their format changes or a paragraph or group
 * ends. read empties the document on a fault, whereas plainText keeps what was read before it.
 */
#include "RTFCodec.h"

#include "NoteLog.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>

#include <vector>

namespace {

// Each open group keeps a copied GroupState on the stack, so this bounds the memory that nested
// braces can take: 512 open groups pass, one more fails.
constexpr int kMaxDepth = 512;
constexpr double kTwipsPerPoint = 20.0;

// Windows-1252 for 0x80..0x9F; other bytes are Latin-1.
const char16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                  0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Byte 0x80 takes index 0 of the table and 0x9F index 31; outside that range the byte value is the
// code point.
QChar fromCp1252(unsigned char byte)
{
    if (byte >= 0x80 && byte < 0xA0)
        return QChar(kCp1252High[byte - 0x80]);
    return QChar(byte);
}

// RTF measures lengths in twentieths of a point: 36 points become 720.
int twips(double points)
{
    return int(qRound(points * kTwipsPerPoint));
}

QString familyOf(const QTextCharFormat &format, const QFont &fallback)
{
    const QStringList families = format.fontFamilies().toStringList();
    if (!families.isEmpty() && !families.first().isEmpty())
        return families.first();
    return fallback.family();
}

// pointSizeF is -1 for a font sized in pixels; 12 points stand in then.
double sizeOf(const QTextCharFormat &format, const QFont &fallback)
{
    if (format.hasProperty(QTextFormat::FontPointSize) && format.fontPointSize() > 0)
        return format.fontPointSize();
    return fallback.pointSizeF() > 0 ? fallback.pointSizeF() : 12.0;
}

// ---- reader ---------------------------------------------------------------------------------

struct GroupState
{
    // Copied at an opening brace and restored at the closing one, so in "{\b x}y" the x is bold
    // and the y is not. The paragraph format and the font and colour tables live in Reader and
    // outlast the group.
    QTextCharFormat charFormat;
    int uc = 1;
    // Where characters go: into the document, into a table being collected, or nowhere. Nested
    // groups inherit it, so a skipped group takes its inner groups with it.
    enum Destination
    {
        Text,
        FontTable,
        ColorTable,
        Skip
    } destination = Text;
};

// Makes one pass over the bytes and is used for a single run. It keeps a reference to the data,
// which must outlive it.
class Reader
{
public:
    Reader(const QByteArray &data, QTextDocument &document)
        : m_data(data), m_document(document), m_cursor(&document)
    {
    }

    bool run(QString *errorText)
    {
        if (!m_data.trimmed().startsWith("{\\rtf"))
            return fail(errorText, QStringLiteral("not RTF"));
        m_defaultFont = m_document.defaultFont();
        std::vector<GroupState> stack;
        GroupState state;
        bool started = false;
        const qsizetype n = m_data.size();
        qsizetype pos = 0;
        while (pos < n) {
            const char c = m_data[pos];
            if (c == '{') {
                if (stack.size() >= size_t(kMaxDepth))
                    return fail(errorText, QStringLiteral("groups nested too deeply"));
                // The state is pushed but also stays current, so the inner group starts with the
                // outer group's formatting.
                flush(state);
                stack.push_back(state);
                started = true;
                ++pos;
            } else if (c == '}') {
                flush(state);
                // The brace also ends a font entry that has no semicolon; after one that had it,
                // the index is already -1 and nothing happens.
                if (state.destination == GroupState::FontTable)
                    endFontEntry();
                if (stack.empty())
                    return fail(errorText, QStringLiteral("unbalanced closing brace"));
                state = stack.back();
                stack.pop_back();
                ++pos;
                // Bytes after the brace that closes the document group are ignored.
                if (stack.empty())
                    break; // end of the document group
            } else if (c == '\\') {
                // The returned position may lie past the end of the data, as after a cut-off \'
                // escape; the loop condition covers that.
                pos = control(pos + 1, state);
            } else if (c == '\r' || c == '\n') {
                // Raw line ends only wrap the RTF source and are not text; paragraphs come from
                // \par.
                ++pos;
            } else {
                literal(QChar(fromCp1252(uchar(c))), state);
                ++pos;
            }
        }
        if (!started || !stack.empty())
            return fail(errorText, QStringLiteral("document ends inside a group"));
        flush(state);
        // The last paragraph has no \par after it, so it receives its format here.
        m_cursor.setBlockFormat(m_blockFormat);
        return true;
    }

    // Text still held back for its format goes into the document; for a reader that keeps what
    // came before a fault.
    void flushPending()
    {
        if (m_pending.isEmpty())
            return;
        m_cursor.insertText(m_pending, m_pendingFormat);
        m_pending.clear();
    }

private:
    bool fail(QString *errorText, const QString &reason)
    {
        if (errorText)
            *errorText = reason;
        return false;
    }

    void literal(QChar ch, GroupState &state)
    {
        if (m_skipFallback > 0) {
            --m_skipFallback;
            return;
        }
        switch (state.destination) {
        case GroupState::Text:
            // Neighbouring characters of equal format collect into one insertion; a different
            // format first sends off what is held.
            if (m_pendingFormat != state.charFormat)
                flush(state);
            m_pending += ch;
            m_pendingFormat = state.charFormat;
            break;
        case GroupState::FontTable:
            if (ch == ';')
                endFontEntry();
            else
                m_fontName += ch;
            break;
        case GroupState::ColorTable:
            if (ch == ';') {
                // An entry is added at its semicolon, so its list position is the number that \cf
                // uses. In "{\colortbl;\red255\green0\blue0;}" entry 0 is an invalid colour,
                // meaning none set, and entry 1 is red.
                m_colors.append(m_colorSet ? QColor(m_red, m_green, m_blue) : QColor());
                m_red = m_green = m_blue = 0;
                m_colorSet = false;
            }
            break;
        case GroupState::Skip:
            break;
        }
    }

    void text(const QString &s, GroupState &state)
    {
        for (QChar ch : s)
            literal(ch, state);
    }

    // Resets the index to -1, which makes a second call harmless and drops text standing between
    // entries. An empty name does not overwrite a stored one.
    void endFontEntry()
    {
        if (m_fontIndex >= 0 && !m_fontName.trimmed().isEmpty())
            m_fonts[m_fontIndex] = m_fontName.trimmed();
        m_fontName.clear();
        m_fontIndex = -1;
    }

    // Inserts with the format saved beside the text, not the current one, so formatting may change
    // before the flush without affecting held characters.
    void flush(const GroupState &)
    {
        if (m_pending.isEmpty())
            return;
        m_cursor.insertText(m_pending, m_pendingFormat);
        m_pending.clear();
    }

    // Held text has to reach the current block before a new one is inserted. The ending block then
    // takes the paragraph format in force at its end, and the new one starts with the same format
    // until control words change it.
    void paragraph(GroupState &state)
    {
        flush(state);
        m_cursor.setBlockFormat(m_blockFormat);
        m_cursor.insertBlock(m_blockFormat, state.charFormat);
    }

    // Takes the position just after the backslash and returns that of the next unread byte. A
    // non-letter is a one-character symbol; otherwise it reads letters, an optional signed number
    // and an optional space.
    qsizetype control(qsizetype pos, GroupState &state)
    {
        const qsizetype n = m_data.size();
        if (pos >= n)
            return pos;
        const char c = m_data[pos];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) {
            // Control symbols.
            switch (c) {
            case '\\':
            case '{':
            case '}':
                literal(QChar(c), state);
                return pos + 1;
            // Two hex digits give one byte: \'e9 is 233, é. Invalid digits deliver nothing, but
            // their place is still passed over.
            case '\'': {
                bool ok = false;
                const int byte = m_data.mid(pos + 1, 2).toInt(&ok, 16);
                if (ok)
                    literal(fromCp1252(uchar(byte)), state);
                return pos + 3;
            }
            // Marks a destination that a reader may ignore; the closing brace brings back the
            // outer destination.
            case '*':
                state.destination = GroupState::Skip;
                return pos + 1;
            case '~':
                literal(QChar(0x00A0), state);
                return pos + 1;
            case '_':
                literal(QChar(0x2011), state);
                return pos + 1;
            // A backslash before a line end counts as \par. With "\r\n" the "\n" is left to the
            // main loop, which drops it, so there is one paragraph and not two.
            case '\n':
            case '\r':
                if (state.destination == GroupState::Text)
                    paragraph(state);
                return pos + 1;
            default:
                return pos + 1; // "\-" optional hyphen and unknown symbols
            }
        }
        qsizetype end = pos;
        while (end < n && end - pos < 32 &&
               ((m_data[end] >= 'a' && m_data[end] <= 'z') || (m_data[end] >= 'A' && m_data[end] <= 'Z')))
            ++end;
        const QByteArray word = m_data.mid(pos, end - pos);
        bool hasParam = false;
        qint64 param = 0;
        bool negative = false;
        if (end < n && m_data[end] == '-') {
            negative = true;
            ++end;
        }
        qsizetype digits = end;
        // At most ten digits are taken, which cannot overflow 64 bits; the bound below then fits
        // the value into an int.
        while (end < n && end - digits < 10 && m_data[end] >= '0' && m_data[end] <= '9') {
            param = param * 10 + (m_data[end] - '0');
            ++end;
            hasParam = true;
        }
        if (negative)
            param = -param;
        param = qBound(qint64(-2147483647), param, qint64(2147483647));
        // One space belongs to the control word as its end mark; a second one is text.
        if (end < n && m_data[end] == ' ')
            ++end;
        word_(word, hasParam, int(param), state);
        return end;
    }

    void word_(const QByteArray &w, bool hasParam, int p, GroupState &state)
    {
        // \b and \b1 switch on, \b0 switches off.
        const bool on = !hasParam || p != 0;
        // Destinations.
        if (w == "fonttbl") {
            state.destination = GroupState::FontTable;
            return;
        }
        if (w == "colortbl") {
            state.destination = GroupState::ColorTable;
            m_colors.clear();
            return;
        }
        if (w == "stylesheet" || w == "info" || w == "pict" || w == "header" || w == "footer" ||
            w == "headerl" || w == "headerr" || w == "footerl" || w == "footerr" || w == "footnote" ||
            w == "object" || w == "NeXTGraphic" || w == "listtable" || w == "listoverridetable" ||
            w == "filetbl" || w == "generator" || w == "xmlnstbl" || w == "themedata" ||
            w == "latentstyles") {
            flush(state);
            state.destination = GroupState::Skip;
            return;
        }
        if (w == "u") {
            const char16_t unit = char16_t(p < 0 ? p + 65536 : p);
            literal(QChar(unit), state);
            // Set after the character is delivered; set earlier, literal would drop the character
            // as its own fallback.
            m_skipFallback = state.uc;
            return;
        }
        if (w == "uc") {
            state.uc = qBound(0, p, 8);
            return;
        }
        // Other words in the table, such as \fnil, are ignored; \f starts the entry whose name
        // follows.
        if (state.destination == GroupState::FontTable) {
            if (w == "f") {
                m_fontIndex = p;
                m_fontName.clear();
            }
            return;
        }
        if (state.destination == GroupState::ColorTable) {
            // The flag tells black, written "\red0\green0\blue0;", from an empty entry, which
            // would otherwise look the same.
            if (w == "red")
                m_red = qBound(0, p, 255), m_colorSet = true;
            else if (w == "green")
                m_green = qBound(0, p, 255), m_colorSet = true;
            else if (w == "blue")
                m_blue = qBound(0, p, 255), m_colorSet = true;
            return;
        }
        if (state.destination == GroupState::Skip)
            return;
        QTextCharFormat &f = state.charFormat;
        if (w == "par") {
            paragraph(state);
        } else if (w == "line") {
            // A line separator breaks the line but stays within the same paragraph.
            literal(QChar(0x2028), state);
        } else if (w == "tab") {
            literal(QChar('\t'), state);
        } else if (w == "emdash") {
            literal(QChar(0x2014), state);
        } else if (w == "endash") {
            literal(QChar(0x2013), state);
        } else if (w == "bullet") {
            literal(QChar(0x2022), state);
        } else if (w == "lquote") {
            literal(QChar(0x2018), state);
        } else if (w == "rquote") {
            literal(QChar(0x2019), state);
        } else if (w == "ldblquote") {
            literal(QChar(0x201C), state);
        } else if (w == "rdblquote") {
            literal(QChar(0x201D), state);
        } else if (w == "plain") {
            f = QTextCharFormat();
        } else if (w == "b") {
            f.setFontWeight(on ? QFont::Bold : QFont::Normal);
        } else if (w == "i") {
            f.setFontItalic(on);
        } else if (w == "ul") {
            f.setFontUnderline(on);
        } else if (w == "ulnone") {
            f.setFontUnderline(false);
        } else if (w == "f") {
            // A number missing from the font table leaves the family as it was.
            if (m_fonts.contains(p))
                f.setFontFamilies(QStringList{m_fonts.value(p)});
        } else if (w == "fs") {
            // The size is in half points: \fs24 is 12 points. Values outside 1 to 4000 are
            // ignored.
            if (p > 0 && p <= 4000)
                f.setFontPointSize(p / 2.0);
        } else if (w == "cf") {
            // value answers an invalid colour for a number outside the table, so an unknown colour
            // clears the setting just as entry 0 does.
            const QColor c = m_colors.value(p);
            if (c.isValid())
                f.setForeground(c);
            else
                f.clearForeground();
        } else if (w == "cb" || w == "highlight") {
            const QColor c = m_colors.value(p);
            if (c.isValid())
                f.setBackground(c);
            else
                f.clearBackground();
        } else if (w == "pard") {
            // Clears indents, alignment and tab stops together; without it they carry over to the
            // next paragraph.
            m_blockFormat = QTextBlockFormat();
        } else if (w == "ql") {
            m_blockFormat.setAlignment(Qt::AlignLeft);
        } else if (w == "qc") {
            m_blockFormat.setAlignment(Qt::AlignHCenter);
        } else if (w == "qr") {
            m_blockFormat.setAlignment(Qt::AlignRight);
        } else if (w == "qj") {
            m_blockFormat.setAlignment(Qt::AlignJustify);
        } else if (w == "li") {
            m_blockFormat.setLeftMargin(p / kTwipsPerPoint);
        } else if (w == "ri") {
            m_blockFormat.setRightMargin(p / kTwipsPerPoint);
        } else if (w == "fi") {
            m_blockFormat.setTextIndent(p / kTwipsPerPoint);
        } else if (w == "tx") {
            QList<QTextOption::Tab> tabs = m_blockFormat.tabPositions();
            // Stops accumulate until \pard; past 256 of them further ones are dropped, which
            // bounds the list that is copied for each \tx.
            if (tabs.size() < 256)
                tabs.append(QTextOption::Tab(p / kTwipsPerPoint, QTextOption::LeftTab));
            m_blockFormat.setTabPositions(tabs);
        }
    }

    const QByteArray &m_data;
    QTextDocument &m_document;
    QTextCursor m_cursor;
    QFont m_defaultFont;
    QString m_pending;
    QTextCharFormat m_pendingFormat;
    QTextBlockFormat m_blockFormat;
    QHash<int, QString> m_fonts;
    // -1 while no font entry is open.
    int m_fontIndex = -1;
    QString m_fontName;
    QList<QColor> m_colors;
    int m_red = 0, m_green = 0, m_blue = 0;
    bool m_colorSet = false;
    int m_skipFallback = 0;
};

} // namespace

QByteArray RTFCodec::escapeText(QStringView text)
{
    QByteArray out;
    out.reserve(text.size() + 16);
    for (QChar ch : text) {
        const char16_t u = ch.unicode();
        if (u == '\\' || u == '{' || u == '}') {
            out += '\\';
            out += char(u);
        } else if (u == '\t') {
            // The space ends the control word, and a reader takes it as part of that word; without
            // it a following letter would change the word.
            out += "\\tab ";
        } else if (u == 0x2028) {
            out += "\\line ";
        } else if (u >= 0x20 && u < 0x7f) {
            out += char(u);
        } else {
            // Signed 16-bit, as RTF readers expect.
            out += "\\u" + QByteArray::number(qint16(u)) + '?';
        }
    }
    return out;
}

// Joins the runs of each paragraph, with a line break between paragraphs and none after the last.
// A line separator inside a paragraph stays U+2028 here, unlike in RTFCodec::plainText.
QString RichTextSnapshot::plainText() const
{
    QString plain;
    plain.reserve(text.size());
    for (qsizetype p = 0; p < paragraphs.size(); ++p) {
        if (p > 0)
            plain += QLatin1Char('\n');
        const Paragraph &paragraph = paragraphs.at(p);
        for (qsizetype r = paragraph.firstRun; r < paragraph.firstRun + paragraph.runCount; ++r)
            plain += QStringView(text).mid(runs.at(r).position, runs.at(r).length);
    }
    return plain;
}

RichTextSnapshot RTFCodec::snapshot(const QTextDocument &document)
{
    const QFont defaultFont = document.defaultFont();
    RichTextSnapshot snapshot;
    // Raw text keeps characters such as U+00A0 and U+2028, which toPlainText would replace, and
    // fragment positions index straight into it.
    snapshot.text = document.toRawText();
    snapshot.defaultFamily = defaultFont.family();
    snapshot.paragraphs.reserve(document.blockCount());
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QTextBlockFormat bf = block.blockFormat();
        RichTextSnapshot::Paragraph paragraph;
        paragraph.alignment = int(bf.alignment() & Qt::AlignHorizontal_Mask);
        paragraph.leftMargin = bf.leftMargin();
        paragraph.rightMargin = bf.rightMargin();
        paragraph.textIndent = bf.textIndent();
        for (const QTextOption::Tab &tab : bf.tabPositions())
            paragraph.tabPositions.append(tab.position);
        // Runs of all paragraphs share one list, and a paragraph names its stretch by start and
        // count; an empty paragraph has a count of 0.
        paragraph.firstRun = snapshot.runs.size();
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            const QTextCharFormat f = fragment.charFormat();
            RichTextSnapshot::Run run;
            run.position = fragment.position();
            run.length = fragment.length();
            // Defaults are resolved now because the snapshot carries no default size: each run
            // leaves with a definite family and size.
            run.family = familyOf(f, defaultFont);
            run.pointSize = sizeOf(f, defaultFont);
            // RTF knows bold only as on or off, so DemiBold and heavier weights all count as bold
            // and read back as Bold.
            run.bold = f.fontWeight() >= QFont::DemiBold;
            run.italic = f.fontItalic();
            run.underline = f.fontUnderline();
            run.hasForeground =
                f.hasProperty(QTextFormat::ForegroundBrush) && f.foreground().style() != Qt::NoBrush;
            // rgb() sets the alpha to opaque, so colours differing only in transparency share one
            // table entry.
            if (run.hasForeground)
                run.foreground = f.foreground().color().toRgb().rgb();
            run.hasBackground =
                f.hasProperty(QTextFormat::BackgroundBrush) && f.background().style() != Qt::NoBrush;
            if (run.hasBackground)
                run.background = f.background().color().toRgb().rgb();
            snapshot.runs.append(std::move(run));
        }
        paragraph.runCount = snapshot.runs.size() - paragraph.firstRun;
        snapshot.paragraphs.append(std::move(paragraph));
    }
    return snapshot;
}

QByteArray RTFCodec::write(const QTextDocument &document)
{
    return write(snapshot(document));
}

// The body is built before the header: the font and colour tables must stand first in the output
// but are known only once the runs have been visited.
QByteArray RTFCodec::write(const RichTextSnapshot &snapshot)
{
    QStringList fonts;
    QList<QRgb> colors;
    auto fontIndex = [&](const QString &family) {
        qsizetype i = fonts.indexOf(family);
        if (i < 0) {
            fonts.append(family);
            i = fonts.size() - 1;
        }
        return i;
    };
    // Numbers start at 1 because entry 0 of the written table is the empty one: the first colour
    // becomes \cf1.
    auto colorIndex = [&](QRgb rgb) {
        for (qsizetype i = 0; i < colors.size(); ++i)
            if (colors[i] == rgb)
                return i + 1;
        colors.append(rgb);
        return colors.size();
    };

    QByteArray body;
    // Registered before any run so that the default family is font 0, the one \deff0 names.
    fontIndex(snapshot.defaultFamily);
    for (qsizetype p = 0; p < snapshot.paragraphs.size(); ++p) {
        const RichTextSnapshot::Paragraph &paragraph = snapshot.paragraphs.at(p);
        // Resets what the previous paragraph set, so margins, indent and tab stops need writing
        // only when present.
        body += "\\pard";
        const Qt::Alignment align = Qt::Alignment(paragraph.alignment);
        if (align & Qt::AlignHCenter)
            body += "\\qc";
        else if (align & Qt::AlignRight)
            body += "\\qr";
        else if (align & Qt::AlignJustify)
            body += "\\qj";
        else
            body += "\\ql";
        if (paragraph.leftMargin != 0)
            body += "\\li" + QByteArray::number(twips(paragraph.leftMargin));
        if (paragraph.rightMargin != 0)
            body += "\\ri" + QByteArray::number(twips(paragraph.rightMargin));
        if (paragraph.textIndent != 0)
            body += "\\fi" + QByteArray::number(twips(paragraph.textIndent));
        for (const double tab : paragraph.tabPositions)
            body += "\\tx" + QByteArray::number(twips(tab));
        body += ' ';
        for (qsizetype r = paragraph.firstRun; r < paragraph.firstRun + paragraph.runCount; ++r) {
            const RichTextSnapshot::Run &run = snapshot.runs.at(r);
            // Each run is its own group, so its bold, colour and other settings end at the brace
            // and need no switching off.
            QByteArray group = "{\\f" + QByteArray::number(fontIndex(run.family));
            group += "\\fs" + QByteArray::number(qRound(run.pointSize * 2));
            if (run.bold)
                group += "\\b";
            if (run.italic)
                group += "\\i";
            if (run.underline)
                group += "\\ul";
            if (run.hasForeground)
                group += "\\cf" + QByteArray::number(colorIndex(run.foreground));
            if (run.hasBackground)
                group += "\\cb" + QByteArray::number(colorIndex(run.background));
            // Separates the last control word from the text; without it "\b" before "old" would
            // read as "\bold".
            group += ' ';
            group += escapeText(QStringView(snapshot.text).mid(run.position, run.length));
            group += '}';
            body += group;
        }
        // \par stands between paragraphs only: two paragraphs give one, and reading them back adds
        // no empty third.
        if (p + 1 < snapshot.paragraphs.size())
            body += "\\par\n";
    }

    QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\uc1\\deff0\n{\\fonttbl";
    for (qsizetype i = 0; i < fonts.size(); ++i)
        out += "{\\f" + QByteArray::number(i) + "\\fnil " + escapeText(fonts[i]) + ";}";
    // The semicolon straight after the table word writes the empty entry 0.
    out += "}\n{\\colortbl;";
    for (const QRgb c : colors)
        out += "\\red" + QByteArray::number(qRed(c)) + "\\green" + QByteArray::number(qGreen(c)) + "\\blue" +
               QByteArray::number(qBlue(c)) + ';';
    out += "}\n";
    out += body;
    out += "}\n";
    return out;
}

// Replaces the whole content of the document. On failure it is left empty, and the reason goes to
// errorText when that is given.
bool RTFCodec::read(const QByteArray &rtf, QTextDocument &document, QString *errorText)
{
    document.clear();
    bool ok;
    {
        // One edit for the whole text: views lay it out and listeners hear of it once, not once
        // per paragraph and run.
        QTextCursor edit(&document);
        edit.beginEditBlock();
        Reader reader(rtf, document);
        ok = reader.run(errorText);
        // Reached on failure as well, so the edit block is closed before the document is cleared
        // below.
        edit.endEditBlock();
    }
    if (!ok)
        document.clear();
    if (!ok)
        qCWarning(lcNote) << "RTF read failed" << (errorText ? *errorText : QString());
    return ok;
}

// Reads as far as it can and ignores the result: bytes that are not RTF give an empty string.
QString RTFCodec::plainText(const QByteArray &rtf)
{
    QTextDocument document;
    {
        QTextCursor edit(&document);
        edit.beginEditBlock();
        Reader reader(rtf, document);
        (void)reader.run(nullptr);
        // A cut-off document fails before its last flush: for "{\rtf1 abc" the "abc" is still held
        // and gets in only through this call.
        reader.flushPending();
        edit.endEditBlock();
    }
    QStringList paragraphs;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        paragraphs << block.text();
    // Line separators within a paragraph become line breaks too, so the result no longer tells
    // \line from \par.
    return paragraphs.join(QLatin1Char('\n')).replace(QChar(0x2028), QLatin1Char('\n'));
}
