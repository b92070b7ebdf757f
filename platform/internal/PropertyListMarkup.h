#pragma once
#include "PropertyList.h"

#include <QByteArray>
#include <QString>
#include <QStringConverter>

#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

// The XML of one property-list document, read straight from its bytes without a token layer: a
// cursor that passes tags, text, references, comments, processing instructions, CDATA, the
// document type and the declaration, counts values against the limits and words the first failure
// with its line. UTF-8 is read in place; a document in another encoding is first converted to
// UTF-8. The byte reader builds the values on top of it. Made and used on one thread.
class PropertyListMarkup
{
public:
    PropertyListMarkup(const PropertyListMarkup &) = delete;
    PropertyListMarkup &operator=(const PropertyListMarkup &) = delete;

    // The document lies in a read-only private mapping of a file that starts at `base`, a page
    // boundary at or before the document's first byte. The pages the reader has passed are given
    // back as it goes, and those just ahead are read in a step at a time, so that a long file costs
    // resident memory for a few steps of it rather than all of it. A page looked at again (an
    // error's line count) comes back from the file.
    void readsMapping(const char *base);

    // ---- bytes, for the readers of plain entries too

    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    static const char *spaceSkipped(const char *p, const char *end)
    {
        while (p != end && isSpace(*p))
            ++p;
        return p;
    }
    // Printable ASCII, tabs and line feeds, with neither '&' nor ']': text that reads as it stands.
    static bool isPlainRun(const char *from, const char *to);

protected:
    // `xml` and `limits` must outlive the reader.
    PropertyListMarkup(const QByteArray &xml, const PropertyListLimits &limits);
    ~PropertyListMarkup();

    struct Tag
    {
        std::string_view name;
        bool end = false;   // </name>
        bool empty = false; // <name/>
    };

    // The text of an element: a view into the document when it is one run of printable ASCII,
    // tabs and line feeds; otherwise UTF-8 with references resolved and line ends normalised.
    struct Text
    {
        std::string_view plain;
        QByteArray built;
        bool isPlain = true;
    };

    // ---- errors and limits

    // Keeps the first failure, with the line of the cursor; always false.
    bool fail(const QString &reason);
    // The failure for `error`, "not a property list" when none was worded.
    void report(QString *error);
    bool countValue();
    bool checkDepth(int depth);

    // ---- bytes

    bool startsWith(std::string_view text) const
    {
        return size_t(m_end - m_p) >= text.size() && std::memcmp(m_p, text.data(), text.size()) == 0;
    }
    bool skipSpace()
    {
        const char *before = m_p;
        m_p = spaceSkipped(m_p, m_end);
        return m_p != before;
    }
    // Valid UTF-8 made of XML characters only. Everything the document holds must pass, comments
    // and declarations included, as the token reader decodes the whole document.
    static bool validChars(std::string_view bytes);
    bool checkChars(const char *from, const char *to);

    // ---- markup other than elements

    // At "<!--": past the comment.
    bool skipComment();
    // At "<![CDATA[": past the section; its text (line ends as they stand) in `text`.
    bool skipCdata(std::string_view &text);
    // At "<?": past a processing instruction; the XML declaration has its place at the start only.
    bool skipProcessingInstruction();

    // ---- elements

    // At '<': a start, end or empty tag. Attributes are checked for form and otherwise ignored.
    bool readTag(Tag &tag);
    // Called after the start tag of a text element; consumes its end tag. The length limit holds
    // for everything but <data>, whose decoded bytes are measured instead.
    bool readText(const Tag &start, Text &text, bool limited = true);
    // Moves to the next element tag inside a container, over white space, comments and
    // processing instructions.
    bool nextTag(Tag &tag);
    // Called just after the start tag of an element; consumes its end tag without reading what
    // lies between. Only what could end the element is looked at: start and end tags of its own
    // name (counted, so that a nested <array> in an <array> is passed whole), and comments, CDATA
    // sections and processing instructions (passed whole, so that no tag inside them counts).
    // Other markup is not checked: a tag of another name that does not close, a character XML does
    // not allow or a reference go unnoticed. A document that ends inside is refused.
    bool skipElement(const Tag &start);
    // Fails unless `tag` is the end tag of `container`.
    bool closes(const Tag &tag, std::string_view container);

    static QString qstr(std::string_view text);
    static QString toQString(const Text &text);
    static std::string_view trimmed(std::string_view text);

    // ---- the document around the value

    // Up to and including the plist start tag and the root value's start tag.
    bool openPlist(Tag &tag);
    // After the root value: </plist>, then nothing but white space, comments and processing
    // instructions.
    bool closePlist();

    // Before reading on at the cursor: the mapping's next step when the cursor has reached it.
    void followMapping()
    {
        if (m_mapped && m_p >= m_nextStep)
            stepThroughMapping();
    }

    const char *m_begin;
    const char *m_p;
    const char *m_end;
    const PropertyListLimits &m_limits;
    qint64 m_values = 0; // values and keys read, against the limit

private:
    class Pager;

    bool readQuoted(std::string_view &value, bool references = false);
    bool skipDoctype();
    // Skips white space, comments and processing instructions up to the next element tag (or the
    // end); anything else there is refused with `what`.
    bool skipMisc(const QString &what);
    bool readName(std::string_view &name);
    // Appends character data (between markup) with references resolved and CR LF or CR turned
    // into LF, as an XML parser presents it.
    bool resolveCharacterData(std::string_view raw, QByteArray &out);
    static QString plainToQString(std::string_view plain);
    bool convertTo(const QByteArray &encodingName, bool dropBom);
    bool declarationFits(QStringConverter::Encoding declared) const;
    bool readDeclaration(QByteArray &encoding);
    void stepThroughMapping();

    static constexpr qsizetype kMappingStep = 4 * 1024 * 1024;

    const QByteArray &m_document;
    QByteArray m_converted; // the document in UTF-8 when it came in another encoding
    bool m_isConverted = false;
    // The encoding a byte order mark or the form of the first '<' showed, before any declaration.
    std::optional<QStringConverter::Encoding> m_detected;
    bool m_mapped = false;            // see readsMapping()
    const char *m_mapBase = nullptr;  // the mapping's first byte
    const char *m_nextStep = nullptr; // where the reader next steps through the mapping
    qsizetype m_given = 0;            // bytes from the start whose pages were given back
    qsizetype m_populated = 0;        // bytes from the start whose pages were read in
    std::unique_ptr<Pager> m_pager;   // does the two above for a long document
    QString m_error;
};
