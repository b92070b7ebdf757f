#pragma once
#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <algorithm>
#include <optional>

// The messages between the application and its PDF helper process (tonequill-pdf-helper), which
// opens and renders an outside PDF where a runaway parse cannot hold the application. Each
// message is a frame: a 32-bit little-endian length, then that many bytes: a kind byte and its
// fields in a QDataStream; an image reply ends with the raw pixels, or leaves them where the request
// asked in the memory the application shares with the helper (SharedRender). Both sides check
// every frame they read: the helper's answers are outside input too. Used by PdfHelperProcess
// (main thread) and the helper's loop.
namespace PdfHelperProtocol {

// Largest frame either side accepts: a page of 8192 x 8192 pixels at four bytes and its header.
constexpr quint32 kMaxFrame = 8192u * 8192u * 4u + 4096u;
constexpr int kMaxPixels = 8192;
constexpr int kMaxPages = 1000000;

// The most memory a viewing helper of a small book may hold (its data: heap and private mappings,
// bytes), so that a page that asks for more fails in its own helper instead of taking the
// machine's; the pool's share is about this times PdfPageCache::maxHelpers(). Room for the largest
// page asked (kMaxPixels square, drawn and then laid out) and the engine's own data beside it.
constexpr qint64 kHelperMemoryLimit = 1024ll * 1024 * 1024;
// The most the engine may keep of each page of the book it reaches, bytes, while it reads it: it
// reads every page before the one asked (for its size, or to render a later page) and keeps them
// while the book is open, about 1.7 KB for the smallest page. Once read, a viewing helper's limit
// grows by what the pages really took, never by what the file says it has.
constexpr qint64 kHelperMemoryPerPage = 2048;
// The most memory a viewing helper may hold with `pages` pages of a book read (at most kMaxPages),
// the ceiling of its limit: a real book of a million pages needs about 1.7 GB for its pages alone.
constexpr qint64 helperMemoryLimitFor(int pages)
{
    return kHelperMemoryLimit + qint64(std::clamp(pages, 0, kMaxPages)) * kHelperMemoryPerPage;
}
// The helper's exit status when an allocation failed where it could tell.
constexpr int kOutOfMemoryExit = 3;

enum class Kind : quint8
{
    Open = 1,         // to the helper: path, password; back: OpenAnswer
    Render = 2,       // to the helper: id, page, width, height; back: the image (null when it failed)
    SharedRender = 3, // back only, for Render: the image's size and layout, its pixels where asked
    Find = 10,        // to the helper: FindAsk; back: FindAnswer
    Select = 11,      // to the helper: SelectAsk; back: SelectAnswer
    Bounds = 12,      // to the helper: BoundsAsk; back: BoundsAnswer
    Sizes = 13,       // to the helper: id, the first page; back: SizesAnswer
};

// Which pages' sizes the answer to Open lists. A page's size makes the engine read the page and
// all it uses, so only the helper whose answer lays the book out asks for them: all of them, or
// the first page's alone, the others' asked afterwards (Sizes) while the first page is shown.
enum class PageSizes : quint8
{
    None = 0,
    First = 1,
    All = 2,
};

// What opening a PDF came to. The last two are decided by the application, never by the helper.
enum class OpenStatus : qint32
{
    Opened = 0,
    NeedsPassword = 1,
    WrongPassword = 2,
    UnsupportedSecurity = 3,
    Damaged = 4,
    Missing = 5,
    TimedOut = 6,     // no answer within the time limit: the helper was ended
    HelperFailed = 7, // the helper could not start, or ended without answering
};

// The helper's answer to Open: a status, and for an opened book its number of pages and the sizes
// in points of those of its first pages that were asked for (PageSizes).
struct OpenAnswer
{
    OpenStatus status = OpenStatus::HelperFailed;
    QList<QSizeF> pageSizes; // of pages [0, pageSizes.size()); empty when none were asked for
    int pages = 0;
    int pageCount() const { return std::max(pages, int(pageSizes.size())); }
    bool opened() const { return status == OpenStatus::Opened; }
};

// The answer to Sizes: the sizes in points of pages [first, first + sizes.size()), the book's
// last page included.
struct SizesAnswer
{
    quint32 id = 0;
    int first = 0;
    QList<QSizeF> sizes;
};
struct SizesAsk
{
    quint32 id = 0;
    int first = 0;
};

struct RenderAnswer
{
    quint32 id = 0;
    int page = -1;
    QImage image; // null when the page could not be rendered
};

// A page the helper left in the memory it shares with the application (SharedRender): where its
// rows start there, and how they lie. `size` is empty when the page could not be rendered.
struct SharedPage
{
    quint32 id = 0;
    int page = -1;
    QSize size;
    QImage::Format format = QImage::Format_RGB32;
    qsizetype bytesPerLine = 0;
    qint64 at = -1;
};

// A whole frame (length included) for each message. `sizes`: which pages' sizes the answer lists;
// the engine reads them page by page through the whole book (seconds for a book of many thousands
// of pages), so a helper opened after the book's first asks for none.
QByteArray openRequest(const QString &path, const QString &password, PageSizes sizes = PageSizes::All);
// `sharedAt`: where in the shared memory to leave the pixels (a part the application reserved for
// this page), or -1 to send them down the pipe.
QByteArray renderRequest(quint32 id, int page, const QSize &size, qint64 sharedAt = -1);
QByteArray openAnswer(const OpenAnswer &answer);
// The frame of a rendered page up to its pixels, which follow as `image.constBits()` for
// `image.sizeInBytes()` bytes (written apart, so that a page is not copied once more).
QByteArray renderAnswerHead(quint32 id, int page, const QImage &image);

// The answer to Render when the pixels were left in the shared memory at `at`, where the request
// asked: the image's size, format and bytes per line and that place, nothing else.
QByteArray sharedRenderAnswer(quint32 id, int page, const QImage &image, qint64 at);

// Takes the first complete frame off the front of `buffer` into `payload`. False while it is
// incomplete; `bad` set when the length is out of range (the stream cannot be trusted further).
bool takeFrame(QByteArray &buffer, QByteArray *payload, bool *bad);
Kind kindOf(const QByteArray &payload);

// Parsers of payloads; nullopt when the payload is malformed.
struct OpenAsk
{
    QString path;
    QString password;
    PageSizes sizes = PageSizes::All;
};
struct RenderAsk
{
    quint32 id = 0;
    int page = 0;
    QSize size;
    qint64 sharedAt = -1; // where to leave the pixels in the shared memory; -1: down the pipe
};
std::optional<OpenAsk> parseOpenRequest(const QByteArray &payload);
std::optional<RenderAsk> parseRenderRequest(const QByteArray &payload);
std::optional<OpenAnswer> parseOpenAnswer(const QByteArray &payload);
// `expected` is the size that was asked for: an image of another size is malformed.
std::optional<RenderAnswer> parseRenderAnswer(const QByteArray &payload, const QSize &expected);
// A SharedRender answer to a request that asked for the pixels at `askedAt` of the shared memory
// of `sharedSize` bytes; malformed when they lie elsewhere, or beyond that memory, or the image is
// not of the size asked for.
std::optional<SharedPage> parseSharedRenderAnswer(const QByteArray &payload, const QSize &expected,
                                                  qint64 askedAt, qint64 sharedSize);

// Searching the book's text: the next (or previous) case-insensitive match of `text` starting at
// character `from` of `page` or later (backwards: at `from` or earlier, kWholePage for any, below 0
// for none on that page), through the following (or earlier) pages and round once from the other
// end of the book.
constexpr int kMaxSearchText = 1000;
constexpr int kWholePage = 2147483647;
constexpr int kMaxBounds = 10000;
struct FindAsk
{
    quint32 id = 0;
    QString text;
    int page = 0;
    int from = 0;
    bool backwards = false;
};
// The match: its page (-1 when there is none), characters [start, end) of that page's text, the
// matched text and its bounds in PDF points from the page's top-left.
struct FindAnswer
{
    quint32 id = 0;
    int page = -1;
    int start = 0;
    int end = 0;
    QString text;
    QList<QPolygonF> bounds;
    QRectF boundingRect;
};
// Selecting by dragging: from a point of one page to a point of another (or the same) page, in
// either order, PDF points from each page's top-left. The answer holds the selected range of each
// page it covers, in page order, each as a FindAnswer (its id unused); none when nothing is
// selected.
constexpr int kMaxSelectedPages = 1000;
struct SelectAsk
{
    quint32 id = 0;
    int fromPage = 0;
    QPointF from;
    int toPage = 0;
    QPointF to;
};
struct SelectAnswer
{
    quint32 id = 0;
    QList<FindAnswer> ranges;
};
QByteArray selectRequest(const SelectAsk &ask);
QByteArray selectAnswer(const SelectAnswer &answer);
std::optional<SelectAsk> parseSelectRequest(const QByteArray &payload);
std::optional<SelectAnswer> parseSelectAnswer(const QByteArray &payload);

// The bounds of stored highlights: for each range, characters [start, start + length) of its
// page's text. The answer holds one entry per range, in the order asked: whether the range lies in
// the page's text (it starts where asked and holds text), and then its bounds in PDF points from
// the page's top-left.
constexpr int kMaxBoundsRanges = 500;
struct TextRange
{
    int page = 0;
    int start = 0;
    int length = 0;
};
struct BoundsAsk
{
    quint32 id = 0;
    QList<TextRange> ranges;
};
struct RangeBounds
{
    bool inText = false;
    QList<QPolygonF> bounds;
};
struct BoundsAnswer
{
    quint32 id = 0;
    QList<RangeBounds> ranges;
};
QByteArray boundsRequest(const BoundsAsk &ask);
QByteArray boundsAnswer(const BoundsAnswer &answer);
std::optional<BoundsAsk> parseBoundsRequest(const QByteArray &payload);
std::optional<BoundsAnswer> parseBoundsAnswer(const QByteArray &payload);

QByteArray sizesRequest(const SizesAsk &ask);
QByteArray sizesAnswer(const SizesAnswer &answer);
std::optional<SizesAsk> parseSizesRequest(const QByteArray &payload);
std::optional<SizesAnswer> parseSizesAnswer(const QByteArray &payload);

QByteArray findRequest(const FindAsk &ask);
QByteArray findAnswer(const FindAnswer &answer);
std::optional<FindAsk> parseFindRequest(const QByteArray &payload);
std::optional<FindAnswer> parseFindAnswer(const QByteArray &payload);

} // namespace PdfHelperProtocol
