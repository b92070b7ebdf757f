/*
 * Reads the markup of an XML property list by moving one cursor, m_p, through the document's bytes
 * up to m_end. openPlist() settles the encoding, passes the prolog and hands over the root value's
 * tag; nextTag(), readText() and skipElement() work through the content, and closePlist() checks
 * what follows. Tag names and plain text are views into the bytes, while other text is built anew.
 * A step that fails returns false, and the first reason given to fail() is the one report() hands
 * out. For a mapped file, pages behind the cursor are given back and those ahead are read in.
 */
#include "PropertyListMarkup.h"

#include "PropertyListChunks.h"
#include "PropertyListRules.h"

#include <QStringDecoder>
#include <QSysInfo>

#include <algorithm>
#include <bit>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

using namespace PropertyListRules;

namespace {

// Whether a name goes on with `c`, which is how skipElement() tells <key> from <keys>. Bytes from
// 0x80 up count without being decoded, and ':' counts too, although readName() refuses it.
bool isNameByte(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' ||
           u == '-' || u == '.' || u == ':' || u >= 0x80;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TQ_PLIST_WIDE_SEARCH 1
// nextMarkupOf thirty-two places at a time, on processors that have the instructions for it: up to
// the first place it must look at, or to where fewer than 34 bytes are left.
__attribute__((target("avx2"))) const char *wideMarkupSearch(const char *p, const char *end, char first)
{
    const __m256i lt = _mm256_set1_epi8('<');
    const __m256i bang = _mm256_set1_epi8('!');
    const __m256i question = _mm256_set1_epi8('?');
    const __m256i slash = _mm256_set1_epi8('/');
    const __m256i letter = _mm256_set1_epi8(first);
    // The loads at p, p + 1 and p + 2 reach 34 bytes from p, hence the bound. They line up each
    // place with its two following bytes, so bit i of `found` speaks for p + i: a mask of 0b1000
    // returns p + 3.
    for (; end - p >= 34; p += 32) {
        const unsigned lts = unsigned(_mm256_movemask_epi8(
            _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)), lt)));
        if (lts == 0)
            continue;
        const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 1));
        const __m256i after = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 2));
        const __m256i wanted =
            _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(next, bang), _mm256_cmpeq_epi8(next, question)),
                            _mm256_or_si256(_mm256_cmpeq_epi8(next, letter),
                                            _mm256_and_si256(_mm256_cmpeq_epi8(next, slash),
                                                             _mm256_cmpeq_epi8(after, letter))));
        const unsigned found = lts & unsigned(_mm256_movemask_epi8(wanted));
        if (found != 0)
            return p + std::countr_zero(found);
    }
    return p;
}
#endif

// The first '<' in [from, end) that the skip of an element whose name begins with `first` must
// look at: one followed by '!', '?' or `first`, or by '/' and `first`; `end` when there is none.
// A '<' among the last two bytes is always taken, for the caller to word the document's end.
const char *nextMarkupOf(const char *from, const char *end, char first)
{
    const char *p = from;
#if defined(TQ_PLIST_WIDE_SEARCH)
    // The processor is asked once. The narrower searches below go on from where the wide one
    // stopped, so without AVX2 they cover the whole range.
    static const bool wide = __builtin_cpu_supports("avx2");
    if (wide)
        p = wideMarkupSearch(p, end, first);
#endif
#if defined(__SSE2__)
    // Sixteen places at a time, each with the two bytes after it; no load passes `end`.
    const __m128i lt = _mm_set1_epi8('<');
    const __m128i bang = _mm_set1_epi8('!');
    const __m128i question = _mm_set1_epi8('?');
    const __m128i slash = _mm_set1_epi8('/');
    const __m128i letter = _mm_set1_epi8(first);
    for (; end - p >= 18; p += 16) {
        // No early way out for a block without '<': in a note's arrays that is as likely as not,
        // and the branch would cost more than the compares it saves.
        const __m128i here = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), lt);
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 1));
        const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 2));
        const __m128i wanted = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(next, bang), _mm_cmpeq_epi8(next, question)),
            _mm_or_si128(_mm_cmpeq_epi8(next, letter),
                         _mm_and_si128(_mm_cmpeq_epi8(next, slash), _mm_cmpeq_epi8(after, letter))));
        const unsigned found = unsigned(_mm_movemask_epi8(_mm_and_si128(here, wanted)));
        if (found != 0)
            return p + std::countr_zero(found);
    }
#endif
    // Takes what the block searches leave, at most 17 bytes after the SSE2 loop.
    for (; p != end; ++p) {
        if (*p != '<')
            continue;
        // With fewer than three bytes left, p[1] and p[2] may lie outside the document, so this
        // test has to come before the next one.
        if (end - p < 3)
            return p;
        if (p[1] == '!' || p[1] == '?' || p[1] == first || (p[1] == '/' && p[2] == first))
            return p;
    }
    return end;
}

} // namespace

// Gives back the pages of a file's mapping behind its reader and reads in those ahead of it, on a
// thread of its own, so that the reader waits for neither. It only advises the kernel about pages
// of the mapping, whose contents a page given back keeps (it comes back from the file when looked
// at again); the mapping must outlive it, and its destructor returns once the thread has ended.
class PropertyListMarkup::Pager
{
public:
    explicit Pager(char *base) : m_base(base), m_thread([this] { run(); }) {}
    ~Pager()
    {
        {
            // Set under the lock: otherwise the thread could find its condition false, miss the
            // flag and then sleep through the notification, and join() would wait forever.
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }
    Pager(const Pager &) = delete;
    Pager &operator=(const Pager &) = delete;

    // Gives back the pages of [given, toGive) and reads in those of [max(populated, toGive),
    // toPopulate), offsets from `base`: the advice itself, here or on the pager's thread.
    static void advise(char *base, qsizetype given, qsizetype toGive, qsizetype populated,
                       qsizetype toPopulate)
    {
        // `base` must be page-aligned and the offsets multiples of the page size, as madvise()
        // demands of its address. With given 0, toGive 8192, populated 4096 and toPopulate 16384,
        // the first 8192 bytes go and [8192, 16384) is read in; starting from the largest offset
        // avoids fetching pages that were just given back.
        if (toGive > given)
            ::madvise(base + given, size_t(toGive - given), MADV_DONTNEED);
        const qsizetype from = std::max({populated, given, toGive});
        // MADV_POPULATE_READ has the pages mapped when it returns. Where the kernel refuses it,
        // MADV_WILLNEED at least starts the reading.
        if (toPopulate > from && ::madvise(base + from, size_t(toPopulate - from), MADV_POPULATE_READ) != 0)
            ::madvise(base + from, size_t(toPopulate - from), MADV_WILLNEED);
    }

    // Pages before `given` bytes from the mapping's start may go, those up to `populated` are wanted.
    void advance(qsizetype given, qsizetype populated)
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            // The targets only grow, so calls made while the thread is busy merge into one larger
            // step, and a smaller offset has no effect.
            m_wantGiven = std::max(m_wantGiven, given);
            m_wantPopulated = std::max(m_wantPopulated, populated);
        }
        m_wake.notify_one();
    }

private:
    void run()
    {
        qsizetype given = 0;
        qsizetype populated = 0;
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            // `given` and `populated` record what this thread has already advised. Comparing them
            // with the targets means that a notification sent while advise() was running is not
            // lost: the predicate is true at once.
            m_wake.wait(lock, [&] { return m_stop || m_wantGiven > given || m_wantPopulated > populated; });
            // Stopping wins over outstanding targets; advice not yet given is dropped, which costs
            // nothing but speed.
            if (m_stop)
                return;
            const qsizetype toGive = m_wantGiven;
            const qsizetype toPopulate = m_wantPopulated;
            // The advice may wait for the disk. Held meanwhile, the mutex would stall the reader
            // in advance().
            lock.unlock();
            advise(m_base, given, toGive, populated, toPopulate);
            given = std::max(given, toGive);
            populated = std::max(populated, toPopulate);
            lock.lock();
        }
    }

    char *const m_base;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    qsizetype m_wantGiven = 0;
    qsizetype m_wantPopulated = 0;
    std::thread m_thread; // last: starts once the rest is made
};

// The cursor points straight into the bytes of `xml`, and so do the views handed out later. m_p
// and m_end are computed from m_begin, which therefore has to stay declared ahead of them.
PropertyListMarkup::PropertyListMarkup(const QByteArray &xml, const PropertyListLimits &limits)
    : m_begin(xml.constData()), m_p(m_begin), m_end(m_begin + xml.size()), m_limits(limits), m_document(xml)
{
}

// Defined here because destroying m_pager needs the full definition of Pager.
PropertyListMarkup::~PropertyListMarkup() = default;

bool PropertyListMarkup::fail(const QString &reason)
{
    if (m_error.isEmpty()) {
        const qsizetype line = 1 + std::count(m_begin, std::min(m_p, m_end), '\n');
        m_error = QStringLiteral("line %1: %2").arg(line).arg(reason);
    }
    return false;
}

void PropertyListMarkup::report(QString *error)
{
    // Covers a failure for which no step recorded a reason.
    if (m_error.isEmpty())
        fail(QStringLiteral("not a property list"));
    if (error)
        *error = m_error;
}

bool PropertyListMarkup::countValue()
{
    // Counts before comparing, so exactly maxValues values pass and the next one fails.
    if (++m_values <= m_limits.maxValues)
        return true;
    return fail(tooManyValues(m_limits));
}

bool PropertyListMarkup::checkDepth(int depth)
{
    return depth <= m_limits.maxDepth ||
           fail(QStringLiteral("nesting deeper than %1 levels").arg(m_limits.maxDepth));
}

// Accepts well-formed UTF-8 made of characters that isXmlChar() allows; empty input passes. For
// the bytes E2 82 AC the lead gives 2, the second makes it 0x82 and the third 0x20AC, which is
// above the three-byte minimum of 0x800.
bool PropertyListMarkup::validChars(std::string_view bytes)
{
    size_t i = 0;
    const size_t n = bytes.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
                return false;
            ++i;
            continue;
        }
        int more = 0;
        char32_t code = 0;
        char32_t least = 0;
        if ((c & 0xE0) == 0xC0) {
            more = 1, code = c & 0x1F, least = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            more = 2, code = c & 0x0F, least = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            more = 3, code = c & 0x07, least = 0x10000;
        } else {
            return false;
        }
        // The last continuation byte sits at i + more, so that index must lie inside the input; a
        // sequence cut off at the end is refused here.
        if (i + size_t(more) >= n)
            return false;
        for (int k = 1; k <= more; ++k) {
            const auto d = static_cast<unsigned char>(bytes[i + size_t(k)]);
            if ((d & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (d & 0x3F);
        }
        // `least` refuses characters written with more bytes than they need: C0 80 decodes to 0,
        // below 0x80.
        if (code < least || !isXmlChar(code))
            return false;
        i += size_t(more) + 1;
    }
    return true;
}

bool PropertyListMarkup::checkChars(const char *from, const char *to)
{
    if (validChars(std::string_view(from, size_t(to - from))))
        return true;
    // Moves the cursor back to the start of the run, so the reported line is the one where the run
    // begins, which may be above the bad byte.
    m_p = from;
    return fail(QStringLiteral("invalid UTF-8 or a character XML does not allow"));
}

// Expects the cursor at the four-byte opening mark. The first "--" in the body has to be the
// closing one, so a body such as "a--b" is refused. When the body is the single letter "a",
// `dashes` is 1, the '>' is at rest[3], and the cursor ends four bytes past the body's start.
bool PropertyListMarkup::skipComment()
{
    const char *body = m_p + 4;
    const std::string_view rest(body, size_t(m_end - body));
    const size_t dashes = rest.find("--");
    if (dashes == std::string_view::npos)
        return fail(QStringLiteral("unterminated comment"));
    if (dashes + 2 >= rest.size() || rest[dashes + 2] != '>')
        return fail(QStringLiteral("\"--\" inside a comment"));
    if (!checkChars(body, body + dashes))
        return false;
    m_p = body + dashes + 3;
    return true;
}

// Expects the cursor at the nine-byte opening mark. `text` receives the raw content, with its
// characters unchecked and its line ends unchanged: readText() sees to both, while skipElement()
// drops the content.
bool PropertyListMarkup::skipCdata(std::string_view &text)
{
    const std::string_view rest(m_p + 9, size_t(m_end - m_p - 9));
    const size_t close = rest.find("]]>");
    if (close == std::string_view::npos)
        return fail(QStringLiteral("unterminated CDATA section"));
    text = rest.substr(0, close);
    m_p += 9 + close + 3;
    return true;
}

bool PropertyListMarkup::skipProcessingInstruction()
{
    const char *target = m_p + 2;
    m_p = target;
    std::string_view name;
    if (!readName(name))
        return fail(QStringLiteral("processing instruction without a target"));
    // Compared without regard to case. openPlist() consumes a real declaration before this
    // function can meet it, so one that follows a blank or a comment ends up here.
    if (name.size() == 3 && QByteArray(name.data(), 3).toLower() == "xml")
        return fail(QStringLiteral("XML declaration not at the start of the document"));
    if (std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        return fail(nonAsciiTarget());
    const char *afterName = m_p;
    const std::string_view rest(m_p, size_t(m_end - m_p));
    const size_t close = rest.find("?>");
    if (close == std::string_view::npos)
        return fail(QStringLiteral("unterminated processing instruction"));
    // Content must be set off from the target by a blank. When the closing mark follows the name
    // directly, `close` is 0 and no blank is needed.
    if (close > 0 && !isSpace(*afterName))
        return fail(QStringLiteral("malformed processing instruction"));
    if (!checkChars(afterName, afterName + close))
        return false;
    m_p = afterName + close + 2;
    return true;
}

// A quoted value; outside attribute values (`references`) it may hold neither '<' nor '&'.
bool PropertyListMarkup::readQuoted(std::string_view &value, bool references)
{
    if (m_p == m_end || (*m_p != '"' && *m_p != '\''))
        return fail(QStringLiteral("a quoted value is expected"));
    const char quote = *m_p++;
    // Only the quote character that opened the value closes it, so the other kind may appear
    // inside.
    const void *close = std::memchr(m_p, quote, size_t(m_end - m_p));
    if (!close)
        return fail(QStringLiteral("unterminated quoted value"));
    value = std::string_view(m_p, size_t(static_cast<const char *>(close) - m_p));
    if (!references && value.find_first_of("<&") != std::string_view::npos)
        return fail(QStringLiteral("'<' or '&' in a declaration"));
    if (!checkChars(m_p, static_cast<const char *>(close)))
        return false;
    m_p = static_cast<const char *>(close) + 1;
    return true;
}

// At "<!DOCTYPE". Only an external identifier is taken: an internal subset could declare
// entities, and a property list never needs one.
bool PropertyListMarkup::skipDoctype()
{
    m_p += 9;
    std::string_view name;
    if (!skipSpace() || !readName(name))
        return fail(QStringLiteral("malformed document type declaration"));
    const bool spaced = skipSpace();
    std::string_view literal;
    std::string_view publicLiteral;
    // Both keywords are six letters long. SYSTEM takes one literal; PUBLIC takes a public
    // identifier and then a system one. `literal` ends up with the system one either way, so the
    // public one is set aside for the '[' test below.
    if (spaced && (startsWith("SYSTEM") || startsWith("PUBLIC"))) {
        const bool isPublic = *m_p == 'P';
        m_p += 6;
        if (!skipSpace() || !readQuoted(literal))
            return fail(QStringLiteral("malformed document type declaration"));
        if (isPublic) {
            publicLiteral = literal;
            static constexpr std::string_view pubid = " \r\n-'()+,./:=?;!*#@$_%";
            for (const char c : literal) {
                if (!std::isalnum(static_cast<unsigned char>(c)) && pubid.find(c) == std::string_view::npos)
                    return fail(QStringLiteral("malformed public identifier"));
            }
            if (!skipSpace() || !readQuoted(literal))
                return fail(QStringLiteral("malformed document type declaration"));
        }
        skipSpace();
    }
    // A '[' even inside a literal is refused: the token reader cannot tell it from a subset.
    if ((m_p != m_end && *m_p == '[') || literal.find('[') != std::string_view::npos ||
        publicLiteral.find('[') != std::string_view::npos)
        return fail(QStringLiteral("document type declaration with an internal subset"));
    if (m_p == m_end || *m_p != '>')
        return fail(QStringLiteral("malformed document type declaration"));
    ++m_p;
    return true;
}

// Passes whitespace, comments and processing instructions. True means that the cursor is at the
// document's end or at a '<' that begins a tag or a DOCTYPE; which of these is acceptable is for
// the caller to test. Other text, and other markup that begins with "<!", fails with `what`.
bool PropertyListMarkup::skipMisc(const QString &what)
{
    for (;;) {
        skipSpace();
        if (m_p == m_end)
            return true;
        if (*m_p != '<')
            return fail(what);
        if (startsWith("<!--")) {
            if (!skipComment())
                return false;
        } else if (startsWith("<?")) {
            if (!skipProcessingInstruction())
                return false;
        } else if (startsWith("<!") && !startsWith("<!DOCTYPE")) {
            return fail(what);
        } else {
            return true;
        }
    }
}

// `name` becomes a view from the starting cursor to where the scan stops. Digits, '-' and '.'
// cannot come first, so "1a" gives an empty name. An empty name returns false without recording a
// reason, which leaves the wording to the caller.
bool PropertyListMarkup::readName(std::string_view &name)
{
    const char *begin = m_p;
    while (m_p != m_end) {
        const auto c = static_cast<unsigned char>(*m_p);
        const bool start = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
        const bool inner = (c >= '0' && c <= '9') || c == '-' || c == '.';
        if (!(start || (m_p != begin && inner)))
            break;
        ++m_p;
    }
    name = std::string_view(begin, size_t(m_p - begin));
    if (m_p != m_end && *m_p == ':')
        return fail(QStringLiteral("names with a namespace prefix are not allowed"));
    return !name.empty() && checkChars(begin, m_p);
}

// Takes one start, end or empty tag and leaves the cursor just after its '>'. Attributes are
// checked but not handed out, and tag.name is a view into the document, valid as long as those
// bytes are.
bool PropertyListMarkup::readTag(Tag &tag)
{
    if (m_p == m_end || *m_p != '<')
        return fail(QStringLiteral("a tag is expected"));
    ++m_p;
    tag.end = m_p != m_end && *m_p == '/';
    if (tag.end)
        ++m_p;
    tag.empty = false;
    if (!readName(tag.name))
        return fail(QStringLiteral("malformed tag"));
    // Fast path: <name> and </name>.
    if (m_p != m_end && *m_p == '>') {
        ++m_p;
        return true;
    }
    if (tag.end) {
        skipSpace();
        if (m_p == m_end || *m_p != '>')
            return fail(QStringLiteral("malformed end tag </%1>").arg(qstr(tag.name)));
        ++m_p;
        return true;
    }
    // Names seen so far in this tag, compared one by one to find a repeat; a ninth attribute is
    // refused.
    std::string_view seen[8];
    size_t seenCount = 0;
    for (;;) {
        const bool spaced = skipSpace();
        if (m_p == m_end)
            return fail(QStringLiteral("unterminated tag <%1>").arg(qstr(tag.name)));
        if (*m_p == '>') {
            ++m_p;
            return true;
        }
        if (*m_p == '/') {
            if (m_end - m_p < 2 || m_p[1] != '>')
                return fail(QStringLiteral("malformed tag <%1>").arg(qstr(tag.name)));
            m_p += 2;
            tag.empty = true;
            return true;
        }
        std::string_view name;
        // A blank is required before each attribute, so a="1"b="2" fails at b.
        if (!spaced || !readName(name))
            return fail(QStringLiteral("malformed attribute in <%1>").arg(qstr(tag.name)));
        skipSpace();
        if (m_p == m_end || *m_p != '=')
            return fail(QStringLiteral("attribute without a value in <%1>").arg(qstr(tag.name)));
        ++m_p;
        skipSpace();
        std::string_view value;
        if (!readQuoted(value, true))
            return false;
        if (value.find('<') != std::string_view::npos)
            return fail(QStringLiteral("'<' in an attribute value"));
        // The resolved value is not used. Resolving it is what refuses unknown entities and
        // malformed references inside attributes.
        QByteArray resolved;
        if (!resolveCharacterData(value, resolved))
            return false;
        for (size_t i = 0; i < seenCount; ++i) {
            if (seen[i] == name)
                return fail(QStringLiteral("attribute %1 given twice").arg(qstr(name)));
        }
        if (seenCount == std::size(seen))
            return fail(QStringLiteral("too many attributes in <%1>").arg(qstr(tag.name)));
        seen[seenCount++] = name;
    }
}

bool PropertyListMarkup::closes(const Tag &tag, std::string_view container)
{
    if (tag.name == container)
        return true;
    return fail(QStringLiteral("</%1> closes <%2>").arg(qstr(tag.name), qstr(container)));
}

QString PropertyListMarkup::qstr(std::string_view text)
{
    // The cut at 80 bytes keeps a huge name or value out of the error text.
    return QString::fromUtf8(text.data(), qsizetype(std::min<size_t>(text.size(), 80)));
}

// Appends to `out` without clearing it, which readText() relies on to join the pieces around
// comments and CDATA. A reference's result is not scanned again: "&amp;lt;" gives '&' and then the
// plain letters "lt;", so the text reads "&lt;". `out` may hold part of the result when this
// fails.
bool PropertyListMarkup::resolveCharacterData(std::string_view raw, QByteArray &out)
{
    if (raw.find("]]>") != std::string_view::npos)
        return fail(QStringLiteral("\"]]>\" in text"));
    for (size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        // Line ends come out as '\n': "\r\n" gives one newline, and so does a lone '\r'. A '\r'
        // written as a character reference does not pass through here and is kept.
        if (c == '\r') {
            out += '\n';
            if (i + 1 < raw.size() && raw[i + 1] == '\n')
                ++i;
            continue;
        }
        if (c != '&') {
            out += c;
            continue;
        }
        const size_t semicolon = raw.find(';', i);
        if (semicolon == std::string_view::npos)
            return fail(QStringLiteral("unterminated reference"));
        const std::string_view entity = raw.substr(i + 1, semicolon - i - 1);
        // Continues at the semicolon, which the loop's own step then passes.
        i = semicolon;
        if (entity == "amp")
            out += '&';
        else if (entity == "lt")
            out += '<';
        else if (entity == "gt")
            out += '>';
        else if (entity == "quot")
            out += '"';
        else if (entity == "apos")
            out += '\'';
        else if (entity.size() >= 2 && entity[0] == '#') {
            // For "#x41" the digits are "41" in base 16, and for "#65" they are "65" in base 10;
            // both give 'A'. The digits must fill the rest of the entity, fit 32 bits and name a
            // character that isXmlChar() accepts.
            const bool hex = entity[1] == 'x';
            const std::string_view digits = entity.substr(hex ? 2 : 1);
            uint32_t code = 0;
            const auto result =
                std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
            if (digits.empty() || result.ec != std::errc() || result.ptr != digits.data() + digits.size() ||
                !isXmlChar(code) || (!hex && !std::isdigit(static_cast<unsigned char>(digits.front()))) ||
                (hex && !std::isxdigit(static_cast<unsigned char>(digits.front()))))
                return fail(QStringLiteral("invalid character reference &%1;").arg(qstr(entity)));
            const char32_t unit = code;
            out += QString::fromUcs4(&unit, 1).toUtf8();
        } else {
            return fail(QStringLiteral("entity reference &%1; is not allowed").arg(qstr(entity)));
        }
    }
    return true;
}

// True when the bytes can serve as text just as they stand: ASCII without an '&' to resolve, a
// '\r' to normalise or a ']' that might begin "]]>". False is no error; it sends readText() to its
// slower loop, which decides. An empty run is plain.
bool PropertyListMarkup::isPlainRun(const char *from, const char *to)
{
    const char *p = from;
#if defined(__SSE2__)
    // Sixteen bytes at a time: signed, a byte of 0x80 or more is below 0x20 too.
    const __m128i space = _mm_set1_epi8(0x20);
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i newline = _mm_set1_epi8('\n');
    const __m128i del = _mm_set1_epi8(0x7F);
    const __m128i amp = _mm_set1_epi8('&');
    const __m128i bracket = _mm_set1_epi8(']');
    for (; to - p >= 16; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        // Tab and newline are below 0x20 as well but may stay in plain text, so the and-not takes
        // them back out of the marked bytes.
        const __m128i low = _mm_andnot_si128(_mm_or_si128(_mm_cmpeq_epi8(v, tab), _mm_cmpeq_epi8(v, newline)),
                                             _mm_cmplt_epi8(v, space));
        const __m128i other = _mm_or_si128(_mm_cmpeq_epi8(v, del),
                                           _mm_or_si128(_mm_cmpeq_epi8(v, amp), _mm_cmpeq_epi8(v, bracket)));
        if (_mm_movemask_epi8(_mm_or_si128(low, other)) != 0)
            return false;
    }
#endif
    for (; p != to; ++p) {
        const auto u = static_cast<unsigned char>(*p);
        if ((u < 0x20 && u != '\t' && u != '\n') || u >= 0x7F || u == '&' || u == ']')
            return false;
    }
    return true;
}

bool PropertyListMarkup::readText(const Tag &start, Text &text, bool limited)
{
    text.isPlain = true;
    text.plain = {};
    if (start.empty)
        return true;
    const char *begin = m_p;
    const void *lt = std::memchr(m_p, '<', size_t(m_end - m_p));
    if (!lt)
        return fail(QStringLiteral("unterminated <%1>").arg(qstr(start.name)));
    const char *stop = static_cast<const char *>(lt);
    const size_t nameSize = start.name.size();
    // The short way, for text that runs straight to its own end tag. That tag is the name plus
    // three bytes, nine for </string>, and the size test keeps the comparisons inside the
    // document. Anything else, even a blank before the closing '>', falls to the loop below, which
    // starts again from the same cursor.
    if (isPlainRun(begin, stop) && size_t(m_end - stop) >= nameSize + 3 && stop[1] == '/' &&
        std::memcmp(stop + 2, start.name.data(), nameSize) == 0 && stop[2 + nameSize] == '>') {
        text.plain = std::string_view(begin, size_t(stop - begin));
        m_p = stop + 3 + nameSize;
        if (limited && qint64(text.plain.size()) > m_limits.maxStringLength)
            return fail(tooLongString(m_limits));
        return true;
    }
    text.isPlain = false;
    text.built.clear();
    for (;;) {
        const void *next = std::memchr(m_p, '<', size_t(m_end - m_p));
        if (!next)
            return fail(QStringLiteral("unterminated <%1>").arg(qstr(start.name)));
        stop = static_cast<const char *>(next);
        // Each round resolves the text up to the next '<' and then deals with the markup found
        // there, so comments and processing instructions vanish and the text on both sides joins
        // up.
        if (!resolveCharacterData(std::string_view(m_p, size_t(stop - m_p)), text.built))
            return false;
        m_p = stop;
        if (startsWith("<!--")) {
            if (!skipComment())
                return false;
        } else if (startsWith("<![CDATA[")) {
            std::string_view cdata;
            if (!skipCdata(cdata))
                return false;
            // '&' and '<' are ordinary characters in CDATA, so the content must not go through
            // resolveCharacterData(); the line ends are still normalised the same way.
            for (size_t i = 0; i < cdata.size(); ++i) {
                if (cdata[i] == '\r') {
                    text.built += '\n';
                    if (i + 1 < cdata.size() && cdata[i + 1] == '\n')
                        ++i;
                } else {
                    text.built += cdata[i];
                }
            }
        } else if (startsWith("<?")) {
            if (!skipProcessingInstruction())
                return false;
        } else if (startsWith("<!")) {
            return fail(QStringLiteral("markup inside a text value"));
        } else {
            Tag tag;
            if (!readTag(tag))
                return false;
            if (!tag.end)
                return fail(QStringLiteral("element <%1> inside a text value").arg(qstr(tag.name)));
            if (!closes(tag, start.name))
                return false;
            break;
        }
    }
    // Checked once on the joined bytes, so that the CDATA content, which skipCdata() leaves
    // unchecked, is covered too.
    if (!validChars(std::string_view(text.built.constData(), size_t(text.built.size()))))
        return fail(
            QStringLiteral("invalid UTF-8 or a character XML does not allow in <%1>").arg(qstr(start.name)));
    // UTF-8 never takes fewer bytes than UTF-16 takes units, so text within the limit in bytes
    // needs no conversion to be counted. With a limit of 10, six two-byte letters are 12 bytes but
    // 6 units, and pass.
    if (limited && qint64(text.built.size()) > m_limits.maxStringLength &&
        QString::fromUtf8(text.built).size() > m_limits.maxStringLength)
        return fail(tooLongString(m_limits));
    return true;
}

QString PropertyListMarkup::toQString(const Text &text)
{
    if (text.isPlain)
        return plainToQString(text.plain);
    if (text.built.startsWith("\xEF\xBB\xBF")) {
        // fromUtf8 would drop a leading U+FEFF; inside a document it is text like any other.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
        return decoder.decode(text.built);
    }
    return QString::fromUtf8(text.built);
}

// Plain text is ASCII: each byte is its character. A long one (a note's wall-clock stamps are
// megabytes of text) is widened in pieces side by side, so its fresh pages fault in together.
QString PropertyListMarkup::plainToQString(std::string_view plain)
{
    constexpr qsizetype kPiece = 512 * 1024;
    const qsizetype size = qsizetype(plain.size());
    if (size < 4 * kPiece)
        return QString::fromLatin1(plain.data(), size);
    QString out(size, Qt::Uninitialized);
    // The pointer is taken once, before the pieces start. They write ranges of it that do not
    // overlap, so they need no lock, but each must be finished before `out` is returned.
    char16_t *to = reinterpret_cast<char16_t *>(out.data());
    // Rounded up: 2097153 bytes make five pieces, the last holding one byte.
    const int pieces = int((size + kPiece - 1) / kPiece);
    PropertyListChunks::runChunks(pieces, [&](int k) {
        const qsizetype from = qsizetype(k) * kPiece;
        const qsizetype end = std::min(size, from + kPiece);
        for (qsizetype i = from; i < end; ++i)
            to[i] = char16_t(static_cast<unsigned char>(plain[size_t(i)]));
    });
    return out;
}

std::string_view PropertyListMarkup::trimmed(std::string_view text)
{
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// Moves to the next tag inside an open container, passing whitespace, comments and processing
// instructions. The tag may be an end tag, so callers must look at tag.end. Reaching the
// document's end is an error here, because a container is still open.
bool PropertyListMarkup::nextTag(Tag &tag)
{
    followMapping();
    if (!skipMisc(QStringLiteral("text between values")))
        return false;
    if (m_p == m_end)
        return fail(QStringLiteral("unterminated container"));
    return readTag(tag);
}

// Passes over an element whose start tag has been read and leaves the cursor after its end tag.
// Nesting is tracked for this one name: after <array>, the tags <array></array></array> take
// `open` to 2, 1 and 0. Comments, CDATA and processing instructions are passed whole, so a tag
// spelled out inside one is not counted.
bool PropertyListMarkup::skipElement(const Tag &start)
{
    if (start.empty)
        return true;
    const std::string_view name = start.name;
    const size_t n = name.size();
    qint64 open = 1; // elements of this name open here, the start's own included
    for (;;) {
        const char *lt = nextMarkupOf(m_p, m_end, name.front());
        m_p = lt;
        if (lt == m_end)
            return fail(QStringLiteral("unterminated <%1>").arg(qstr(name)));
        // A '<' that is the document's last byte has no successor to read. The '\0' matches no
        // case, the name test then steps past it, and the next search reports the element as
        // unterminated.
        const char next = m_end - lt > 1 ? lt[1] : '\0';
        if (next == '!') {
            std::string_view cdata;
            if (startsWith("<!--")) {
                if (!skipComment())
                    return false;
            } else if (startsWith("<![CDATA[")) {
                if (!skipCdata(cdata))
                    return false;
            } else {
                return fail(QStringLiteral("markup inside a value"));
            }
            continue;
        }
        if (next == '?') {
            if (!skipProcessingInstruction())
                return false;
            continue;
        }
        const bool closing = next == '/';
        const char *q = lt + (closing ? 2 : 1);
        // Another element whose name begins alike; or the document ends in the name, which the
        // search then words.
        if (size_t(m_end - q) <= n || std::memcmp(q, name.data(), n) != 0 || isNameByte(q[n])) {
            // The search goes on right behind this '<'; the other element's content is scanned
            // like any other bytes.
            m_p = lt + 1;
            continue;
        }
        q += n;
        if (closing) {
            // Blanks may stand between the name and the '>' of an end tag, but nothing else may.
            q = spaceSkipped(q, m_end);
            if (q == m_end || *q != '>')
                return fail(QStringLiteral("malformed end tag </%1>").arg(qstr(name)));
            m_p = q + 1;
            if (--open == 0)
                return true;
            continue;
        }
        // A start or empty tag of the same name, up to its '>': a quoted attribute value may hold
        // '>' and "/>".
        for (;;) {
            while (q != m_end && *q != '>' && *q != '"' && *q != '\'' && *q != '<')
                ++q;
            if (q == m_end || *q == '<')
                return fail(QStringLiteral("unterminated tag <%1>").arg(qstr(name)));
            if (*q == '>')
                break;
            const void *quote = std::memchr(q + 1, *q, size_t(m_end - q - 1));
            if (!quote)
                return fail(QStringLiteral("unterminated tag <%1>").arg(qstr(name)));
            q = static_cast<const char *>(quote) + 1;
        }
        m_p = q + 1;
        // `q` is at the closing '>'. A '/' just before it makes an empty tag, which has no end tag
        // to wait for and must not raise the count.
        if (q[-1] != '/')
            ++open;
    }
}

// A document in UTF-16 or UTF-32, or one whose declaration names another encoding, is read
// from its UTF-8 form.
bool PropertyListMarkup::convertTo(const QByteArray &encodingName, bool dropBom)
{
    QStringDecoder decoder(encodingName.constData());
    if (!decoder.isValid())
        return fail(QStringLiteral("encoding %1 is not supported").arg(QString::fromLatin1(encodingName)));
    // Bytes that do not decode become U+FFFD, as in the token reader.
    const QString text = decoder.decode(m_document);
    m_converted = text.toUtf8();
    // Keeps openPlist() from converting a second time. The cursor also leaves the file's mapping
    // for a buffer of its own, so page steps measured from the mapping must end.
    m_isConverted = true;
    m_mapped = false;
    if (dropBom && m_converted.startsWith("\xEF\xBB\xBF"))
        m_converted.remove(0, 3);
    // The three pointers move together to the start of the new buffer, so the declaration is read
    // again from there. Views taken from the old bytes do not follow.
    m_begin = m_converted.constData();
    m_p = m_begin;
    m_end = m_begin + m_converted.size();
    return true;
}

// Whether a declared encoding fits the one the byte order mark or the first character showed:
// the same one, or UTF-16 or UTF-32 without a byte order when a mark or this machine's order
// gives it (the token reader decodes the unmarked forms in the machine's order).
bool PropertyListMarkup::declarationFits(QStringConverter::Encoding declared) const
{
    using E = QStringConverter::Encoding;
    // m_detected must hold a value; openPlist() tests that before it calls.
    const E detected = *m_detected;
    if (declared == detected)
        return true;
    const bool little = QSysInfo::ByteOrder == QSysInfo::LittleEndian;
    const QByteArrayView bytes(m_document);
    // For example, UTF-16LE bytes without a mark that declare plain UTF-16 pass on a little-endian
    // machine and are refused on a big-endian one.
    if (declared == E::Utf16 && (detected == E::Utf16LE || detected == E::Utf16BE))
        return bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF") ||
               (detected == E::Utf16LE) == little;
    if (declared == E::Utf32 && (detected == E::Utf32LE || detected == E::Utf32BE))
        return bytes.startsWith(QByteArrayView("\xFF\xFE\0\0", 4)) ||
               bytes.startsWith(QByteArrayView("\0\0\xFE\xFF", 4)) || (detected == E::Utf32LE) == little;
    return false;
}

// At "<?xml": version, then optional encoding and standalone.
bool PropertyListMarkup::readDeclaration(QByteArray &encoding)
{
    m_p += 5;
    std::string_view parts[3] = {"version", "encoding", "standalone"};
    size_t next = 0;
    bool sawVersion = false;
    for (;;) {
        const bool spaced = skipSpace();
        if (startsWith("?>")) {
            m_p += 2;
            break;
        }
        std::string_view name;
        if (!spaced || !readName(name))
            return fail(QStringLiteral("malformed XML declaration"));
        // `next` only moves forward through `parts`, which enforces the order and refuses repeats.
        // After "version" it is 1; "standalone" moves it to 2 and then on to 3, so a later
        // "encoding" finds nothing left. An "encoding" in first place stops at 1 with no version
        // seen, and is refused too.
        while (next < 3 && parts[next] != name)
            ++next;
        if (next == 3 || (next != 0 && !sawVersion) || (next == 0 && name != "version"))
            return fail(QStringLiteral("malformed XML declaration"));
        sawVersion = true;
        skipSpace();
        if (m_p == m_end || *m_p != '=')
            return fail(QStringLiteral("malformed XML declaration"));
        ++m_p;
        skipSpace();
        std::string_view value;
        if (!readQuoted(value))
            return false;
        if (name == "version" && value != "1.0")
            return fail(QStringLiteral("XML version %1 is not supported").arg(qstr(value)));
        if (name == "encoding") {
            const auto isEncodingChar = [](char c) {
                return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
            };
            if (value.empty() || !std::isalpha(static_cast<unsigned char>(value.front())) ||
                !std::all_of(value.begin(), value.end(), isEncodingChar))
                return fail(QStringLiteral("%1 is not an encoding name").arg(qstr(value)));
            // Left untouched when the declaration names no encoding; openPlist() passes an empty
            // array and takes one that is still empty as "not declared".
            encoding = QByteArray(value.data(), qsizetype(value.size()));
        }
        if (name == "standalone" && value != "yes" && value != "no")
            return fail(QStringLiteral("malformed XML declaration"));
        ++next;
    }
    if (!sawVersion)
        return fail(QStringLiteral("malformed XML declaration"));
    return true;
}

// Brings the cursor from the document's first byte to just behind the root value's start tag,
// which `tag` then holds. The encoding has to be settled first, since everything after it compares
// single bytes.
bool PropertyListMarkup::openPlist(Tag &tag)
{
    if (m_isConverted) {
        // Already converted once: the declaration's encoding has been applied.
    } else if (const auto encoding =
                   QStringConverter::encodingForData(QByteArrayView(m_document), char16_t('<'));
               encoding && *encoding != QStringConverter::Utf8) {
        // Remembered so that the declaration, readable only after the conversion, can be compared
        // with what the bytes showed.
        m_detected = encoding;
        if (!convertTo(QStringConverter::nameForEncoding(*encoding), true))
            return false;
    } else if (startsWith("\xEF\xBB\xBF")) {
        m_detected = QStringConverter::Utf8;
        // The mark is passed by moving the cursor, as the bytes are UTF-8 already and need no
        // conversion.
        m_p += 3;
    }
    // The byte after the name tells the declaration from a target that merely begins alike, such
    // as xml-stylesheet.
    if (startsWith("<?xml") && m_end - m_p > 5 && (isSpace(m_p[5]) || m_p[5] == '?')) {
        QByteArray encoding;
        if (!readDeclaration(encoding))
            return false;
        // Checked whether or not the bytes already told the encoding: the token reader refuses
        // a name it cannot decode with, and a declaration that contradicts the bytes.
        const auto named =
            encoding.isEmpty() ? std::nullopt : QStringConverter::encodingForName(encoding.constData());
        if (!encoding.isEmpty() && !named)
            return fail(QStringLiteral("encoding %1 is not supported").arg(QString::fromLatin1(encoding)));
        if (named && m_detected && !declarationFits(*named))
            return fail(QStringLiteral("the document is in %1 but declares %2")
                            .arg(QLatin1String(QStringConverter::nameForEncoding(*m_detected)),
                                 QString::fromLatin1(encoding)));
        // Reached with nothing detected, when the declaration is the only evidence. A Latin-1
        // document, for instance, has an ASCII-readable declaration and is converted on its word.
        if (named && !m_isConverted && !m_detected) {
            if (*named != QStringConverter::Utf8) {
                if (!convertTo(encoding, true))
                    return false;
                // Starts over on the converted bytes. This goes one level deep at most, because
                // m_isConverted now rules out both the detection and this branch.
                return openPlist(tag);
            }
        }
    }
    bool doctype = false;
    for (;;) {
        if (!skipMisc(QStringLiteral("text before <plist>")))
            return false;
        if (m_p == m_end)
            return fail(QStringLiteral("no <plist> element"));
        // skipMisc() stops at a DOCTYPE without consuming it, so the loop can count it: one is
        // allowed, with comments and processing instructions on either side.
        if (!startsWith("<!DOCTYPE"))
            break;
        if (doctype)
            return fail(QStringLiteral("a second document type declaration"));
        doctype = true;
        if (!skipDoctype())
            return false;
    }
    if (!readTag(tag))
        return false;
    if (tag.end || tag.name != "plist")
        return fail(QStringLiteral("root element <%1> is not <plist>").arg(qstr(tag.name)));
    // From here `tag` no longer describes <plist> but the first tag inside it. If that is an end
    // tag, there was no value between.
    if (tag.empty || !nextTag(tag))
        return fail(QStringLiteral("<plist> holds no value"));
    if (tag.end)
        return fail(QStringLiteral("<plist> holds no value"));
    return true;
}

// To be called once the root value has been read to its end. A start tag found here would be a
// second value, while comments, blanks and processing instructions may stand before and after
// </plist>.
bool PropertyListMarkup::closePlist()
{
    if (!skipMisc(QStringLiteral("text outside a value")))
        return false;
    if (m_p == m_end)
        return fail(QStringLiteral("unterminated <plist>"));
    Tag tag;
    if (!readTag(tag))
        return false;
    if (!tag.end)
        return fail(QStringLiteral("more than one value in <plist>"));
    if (!closes(tag, "plist") || !skipMisc(QStringLiteral("content after the property list")))
        return false;
    // skipMisc() also succeeds at a tag or a DOCTYPE, so having reached the end needs a test of
    // its own.
    if (m_p != m_end)
        return fail(QStringLiteral("content after the property list"));
    return true;
}

void PropertyListMarkup::readsMapping(const char *base)
{
    // After a conversion the cursor runs through m_converted, where offsets from `base` would mean
    // nothing.
    m_mapped = !m_isConverted;
    m_mapBase = base;
    m_nextStep = m_begin;
    // A long document has its pages handled beside the reading.
    if (m_mapped && m_end - m_begin > 4 * kMappingStep)
        m_pager = std::make_unique<Pager>(const_cast<char *>(base));
}

// Offsets count from the mapping's base, not from the document's start, because pages do. With
// 4096-byte pages and the cursor at offset 10000, the pages below 8192 may go; a document that
// ends at 14000 is wanted up to 16384, its last page included.
void PropertyListMarkup::stepThroughMapping()
{
    static const qsizetype page = qsizetype(::sysconf(_SC_PAGESIZE));
    const auto offset = [this](const char *p) { return qsizetype(p - m_mapBase); };
    // Behind: whole pages before the one the reader is in.
    const qsizetype passed = offset(m_p) / page * page;
    // Ahead: through two steps on, read in at once rather than a fault at a time.
    const qsizetype ahead = std::min(offset(m_end), offset(m_p) + 2 * kMappingStep);
    const qsizetype wanted = (ahead + page - 1) / page * page;
    if (m_pager)
        m_pager->advance(passed, wanted);
    else
        Pager::advise(const_cast<char *>(m_mapBase), m_given, passed, m_populated, wanted);
    // The marks only rise, so a later call without a pager does not advise the same ranges again.
    m_given = std::max(m_given, passed);
    m_populated = std::max(m_populated, wanted);
    // The next step is due one kMappingStep on, while this one asked for two, so the reader
    // normally stays inside pages already asked for.
    m_nextStep = m_p + kMappingStep;
}
