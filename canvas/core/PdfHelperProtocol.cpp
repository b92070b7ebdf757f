/*
 * Turns the messages between the application and its PDF helper into bytes and back. Each writer
 * builds a payload of one kind byte followed by QDataStream fields and puts a four-byte length
 * before it. On the other end takeFrame() cuts whole payloads out of the bytes received so far,
 * kindOf() tells which parser a payload belongs to, and that parser gives nullopt for one it
 * refuses. A message's writer and parser must keep the same fields, types and order, since nothing
 * in the bytes names them. No state is kept here between calls.
 */
#include "PdfHelperProtocol.h"

#include <QDataStream>
#include <QIODevice>
#include <QPolygonF>
#include <QRectF>
#include <QtEndian>

#include <cstdlib>
#include <cstring>
#include <utility>

namespace PdfHelperProtocol {

namespace {

// Writer and reader must use the same stream version, as it settles how strings, numbers and
// rectangles are laid out in the bytes.
constexpr QDataStream::Version kVersion = QDataStream::Qt_6_4;

// The length counts the payload but not its own four bytes. `extra` counts bytes that are not
// appended here: the caller has to send exactly that many right after the frame, or the receiver
// takes the start of the next frame for the rest of this one.
QByteArray framed(const QByteArray &payload, quint32 extra = 0)
{
    QByteArray frame(4, Qt::Uninitialized);
    qToLittleEndian<quint32>(quint32(payload.size()) + extra, frame.data());
    frame += payload;
    return frame;
}

template <typename Fill> QByteArray payloadOf(Kind kind, Fill fill)
{
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out.setVersion(kVersion);
    out << quint8(kind);
    fill(out);
    return payload;
}

// A stream over a payload, past its kind byte.
struct Reader
{
    explicit Reader(const QByteArray &payload) : in(payload)
    {
        // Set before the first read, so that every field is decoded as payloadOf() wrote it.
        in.setVersion(kVersion);
        quint8 kind = 0;
        in >> kind;
    }
    // The stream keeps its first error, and reads after it change nothing about that, so one check
    // after a chain of reads covers the whole chain. An empty payload already fails at the kind
    // byte.
    bool ok() const { return in.status() == QDataStream::Ok; }
    // `count` page sizes as the helper writes them (width, height), appended to `sizes`.
    void readSizes(qint32 count, QList<QSizeF> &sizes)
    {
        // Reserves for the count as told, before a single size is read, so callers must have
        // bounded `count` first.
        sizes.reserve(sizes.size() + count);
        for (qint32 i = 0; i < count && ok(); ++i) {
            double w = 0, h = 0;
            in >> w >> h;
            // A read that fails still appends its entry before the loop stops, so callers must
            // check ok() afterwards and drop the list when it is false.
            sizes.append(QSizeF(w, h));
        }
    }
    QDataStream in;
};

// `format` as it came over the wire, checked as the number it is: a QImage::Format may hold only
// the values it names, so it is made one only once it is known to be one of these.
bool acceptedFormat(qint32 format)
{
    return format == qint32(QImage::Format_ARGB32_Premultiplied) || format == qint32(QImage::Format_ARGB32) ||
           format == qint32(QImage::Format_RGB32);
}

} // namespace

QByteArray openRequest(const QString &path, const QString &password, PageSizes sizes)
{
    return framed(payloadOf(Kind::Open, [&](QDataStream &out) { out << path << password << quint8(sizes); }));
}

QByteArray renderRequest(quint32 id, int page, const QSize &size, qint64 sharedAt)
{
    return framed(payloadOf(Kind::Render, [&](QDataStream &out) {
        out << id << qint32(page) << qint32(size.width()) << qint32(size.height()) << sharedAt;
    }));
}

QByteArray openAnswer(const OpenAnswer &answer)
{
    return framed(payloadOf(Kind::Open, [&](QDataStream &out) {
        // The number of pages and the number of sizes are sent apart, because the answer may hold
        // fewer sizes than the book has pages.
        out << qint32(answer.status) << qint32(answer.pageCount()) << qint32(answer.pageSizes.size());
        for (const QSizeF &s : answer.pageSizes)
            out << s.width() << s.height();
    }));
}

// Frames only the fields; the caller sends the image's bytes after them, and the frame's length
// already counts those. An ARGB32 image of 100 x 50 with rows of 400 bytes has 20000 bytes of
// pixels, and the fields take 25 (the kind byte and six numbers of four), so the length says
// 20025. A null image gives 25, with width and height 0.
QByteArray renderAnswerHead(quint32 id, int page, const QImage &image)
{
    const QByteArray head = payloadOf(Kind::Render, [&](QDataStream &out) {
        out << id << qint32(page) << qint32(image.width()) << qint32(image.height()) << qint32(image.format())
            << qint32(image.bytesPerLine());
    });
    return framed(head, quint32(image.isNull() ? 0 : image.sizeInBytes()));
}

// Starts with the same six fields as renderAnswerHead(), so that readPageHead() reads both. The
// pixels do not travel: `at` tells where in the shared memory they lie.
QByteArray sharedRenderAnswer(quint32 id, int page, const QImage &image, qint64 at)
{
    return framed(payloadOf(Kind::SharedRender, [&](QDataStream &out) {
        out << id << qint32(page) << qint32(image.width()) << qint32(image.height()) << qint32(image.format())
            << qint32(image.bytesPerLine()) << at;
    }));
}

// Takes at most one frame, so it has to be called again until it returns false. False with *bad
// unset means that more bytes are needed, and the buffer is kept as it is. False with *bad set
// means the length cannot be right; waiting does not help then, as the start of the next frame is
// no longer known.
bool takeFrame(QByteArray &buffer, QByteArray *payload, bool *bad)
{
    *bad = false;
    if (buffer.size() < 4)
        return false;
    const quint32 length = qFromLittleEndian<quint32>(buffer.constData());
    if (length == 0 || length > kMaxFrame) {
        *bad = true;
        return false;
    }
    // With a length of 25 the frame is whole at 29 bytes; at 28 it still waits.
    if (quint64(buffer.size()) < quint64(length) + 4)
        return false;
    if (buffer.size() == qsizetype(length) + 4) {
        // The usual case, a page alone: moved rather than copied.
        *payload = std::move(buffer);
        buffer = QByteArray();
        payload->remove(0, 4);
        return true;
    }
    *payload = buffer.mid(4, qsizetype(length));
    // What follows the frame stays at the front of the buffer for the next call: of 58 bytes
    // holding two frames of 29, the second 29 remain.
    buffer.remove(0, qsizetype(length) + 4);
    return true;
}

Kind kindOf(const QByteArray &payload)
{
    return payload.isEmpty() ? Kind(0) : Kind(quint8(payload.at(0)));
}

std::optional<OpenAsk> parseOpenRequest(const QByteArray &payload)
{
    Reader r(payload);
    OpenAsk ask;
    quint8 sizes = 0;
    r.in >> ask.path >> ask.password >> sizes;
    // `sizes` is compared as a number before it is made a PageSizes. This relies on All being the
    // highest value: one added above it would be refused here.
    if (!r.ok() || kindOf(payload) != Kind::Open || sizes > quint8(PageSizes::All))
        return std::nullopt;
    ask.sizes = PageSizes(sizes);
    return ask;
}

std::optional<RenderAsk> parseRenderRequest(const QByteArray &payload)
{
    Reader r(payload);
    RenderAsk ask;
    qint32 page = 0, w = 0, h = 0;
    r.in >> ask.id >> page >> w >> h >> ask.sharedAt;
    // Both sides must be from 1 to kMaxPixels. A sharedAt of -1 is let through, as it stands for
    // no part reserved; anything lower is refused.
    if (!r.ok() || kindOf(payload) != Kind::Render || w <= 0 || h <= 0 || w > kMaxPixels || h > kMaxPixels ||
        ask.sharedAt < -1)
        return std::nullopt;
    ask.page = page;
    ask.size = QSize(w, h);
    return ask;
}

std::optional<OpenAnswer> parseOpenAnswer(const QByteArray &payload)
{
    Reader r(payload);
    qint32 status = 0, count = 0, sizes = 0;
    r.in >> status >> count >> sizes;
    // The counts are bounded before readSizes() reserves memory by them, and there can be no more
    // sizes than pages. Missing has to stay the highest status for the range check to hold.
    if (!r.ok() || kindOf(payload) != Kind::Open || status < 0 || status > qint32(OpenStatus::Missing) ||
        count < 0 || count > kMaxPages || sizes < 0 || sizes > count)
        return std::nullopt;
    OpenAnswer answer;
    answer.status = OpenStatus(status);
    // A book that opened must have at least one page; a count of 0 is taken only with a status
    // that says it did not open.
    if (answer.opened() && count == 0)
        return std::nullopt;
    answer.pages = count;
    r.readSizes(sizes, answer.pageSizes);
    if (!r.ok())
        return std::nullopt;
    return answer;
}

namespace {

// What both answers to Render start with: the page, and the image's size and layout.
struct PageHead
{
    quint32 id = 0;
    qint32 page = 0, w = 0, h = 0, format = 0, bytesPerLine = 0;
    // The helper could not render the page.
    bool none() const { return w == 0 && h == 0; }
    // A page of the size asked, in a format taken, whose rows hold its pixels.
    bool fits(const QSize &expected) const
    {
        // Each accepted format has four bytes per pixel, hence w * 4. Rows may be longer than
        // that, for padding, but not shorter. The product is taken in 64 bits so that a large
        // width cannot overflow it.
        return QSize(w, h) == expected && acceptedFormat(format) && bytesPerLine >= qint64(w) * 4;
    }
    qint64 bytes() const { return qint64(h) * bytesPerLine; }
};

bool readPageHead(Reader &r, PageHead &head)
{
    r.in >> head.id >> head.page >> head.w >> head.h >> head.format >> head.bytesPerLine;
    return r.ok();
}

} // namespace

std::optional<RenderAnswer> parseRenderAnswer(const QByteArray &payload, const QSize &expected)
{
    Reader r(payload);
    PageHead head;
    if (!readPageHead(r, head) || kindOf(payload) != Kind::Render)
        return std::nullopt;
    RenderAnswer answer;
    answer.id = head.id;
    answer.page = head.page;
    // The pixels begin where the stream stopped after the fields, at byte 25, and must fill the
    // rest of the payload exactly.
    const qint64 pixelsAt = r.in.device()->pos();
    const qint64 rest = payload.size() - pixelsAt;
    // A page that could not be rendered is a valid answer: its id and page are set and its image
    // stays null, unlike nullopt, which means a malformed one.
    if (head.none() && rest == 0)
        return answer;
    if (!head.fits(expected) || rest != head.bytes())
        return std::nullopt;
    QImage image(head.w, head.h, QImage::Format(head.format));
    if (image.isNull())
        return std::nullopt;
    const uchar *source = reinterpret_cast<const uchar *>(payload.constData()) + pixelsAt;
    // The new image chooses its own row length. When both agree, one copy moves all rows;
    // otherwise each row is copied alone. With w = 100 and rows sent as 416 bytes, 400 are copied
    // per row while the source advances by 416. The image owns its pixels and does not depend on
    // the payload afterwards.
    if (image.bytesPerLine() == head.bytesPerLine) {
        std::memcpy(image.bits(), source, size_t(head.bytes()));
    } else {
        for (int y = 0; y < head.h; ++y)
            std::memcpy(image.scanLine(y), source + qint64(y) * head.bytesPerLine, size_t(head.w) * 4);
    }
    answer.image = image;
    return answer;
}

std::optional<SharedPage> parseSharedRenderAnswer(const QByteArray &payload, const QSize &expected,
                                                  qint64 askedAt, qint64 sharedSize)
{
    Reader r(payload);
    PageHead head;
    qint64 at = -1;
    if (!readPageHead(r, head) || kindOf(payload) != Kind::SharedRender)
        return std::nullopt;
    r.in >> at;
    // The answer must name the very place that was asked for, even when no page was rendered, and
    // nothing may follow it.
    if (!r.ok() || !r.in.atEnd() || askedAt < 0 || at != askedAt)
        return std::nullopt;
    SharedPage page;
    page.id = head.id;
    page.page = head.page;
    page.at = at;
    if (head.none())
        return page;
    // Written as a subtraction so that at + bytes cannot overflow. With sharedSize 1000000 and at
    // 990000, a page of 20000 bytes is refused because only 10000 are left.
    if (!head.fits(expected) || at > sharedSize || head.bytes() > sharedSize - at)
        return std::nullopt;
    page.size = QSize(head.w, head.h);
    page.format = QImage::Format(head.format);
    page.bytesPerLine = head.bytesPerLine;
    return page;
}

QByteArray findRequest(const FindAsk &ask)
{
    return framed(payloadOf(Kind::Find, [&](QDataStream &out) {
        out << ask.id << ask.text << qint32(ask.page) << qint32(ask.from) << ask.backwards;
    }));
}

QByteArray findAnswer(const FindAnswer &answer)
{
    return framed(payloadOf(Kind::Find, [&](QDataStream &out) {
        out << answer.id << qint32(answer.page) << qint32(answer.start) << qint32(answer.end) << answer.text
            << answer.boundingRect << qint32(answer.bounds.size());
        // Only each polygon's upright bounding box is sent, and the parser makes a polygon of that
        // box again, so a slanted shape arrives as the rectangle around it.
        for (const QPolygonF &polygon : answer.bounds)
            out << polygon.boundingRect();
    }));
}

namespace {

// Writes the fields in the order of findAnswer(), less the id; readRange() must read them in the
// same order.
void writeRange(QDataStream &out, const FindAnswer &range)
{
    out << qint32(range.page) << qint32(range.start) << qint32(range.end) << range.text << range.boundingRect
        << qint32(range.bounds.size());
    for (const QPolygonF &polygon : range.bounds)
        out << polygon.boundingRect();
}

// A match or selected range; false when it is malformed (a page -1 is read as no match).
bool readRange(QDataStream &in, FindAnswer *range)
{
    qint32 page = 0, start = 0, end = 0, count = 0;
    in >> page >> start >> end >> range->text >> range->boundingRect >> count;
    if (in.status() != QDataStream::Ok || page < -1 || page >= kMaxPages || count < 0 || count > kMaxBounds)
        return false;
    range->page = page;
    // Returns before the rectangles are read, so after a page of -1 the stream may not stand at
    // the next range. parseSelectAnswer() refuses such a range instead of reading on.
    if (page < 0)
        return true;
    if (start < 0 || end <= start)
        return false;
    range->start = start;
    range->end = end;
    range->bounds.reserve(count);
    for (qint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        QRectF rect;
        in >> rect;
        range->bounds.append(QPolygonF(rect));
    }
    return in.status() == QDataStream::Ok;
}

} // namespace

QByteArray selectRequest(const SelectAsk &ask)
{
    return framed(payloadOf(Kind::Select, [&](QDataStream &out) {
        out << ask.id << qint32(ask.fromPage) << ask.from << qint32(ask.toPage) << ask.to;
    }));
}

QByteArray selectAnswer(const SelectAnswer &answer)
{
    return framed(payloadOf(Kind::Select, [&](QDataStream &out) {
        out << answer.id << qint32(answer.ranges.size());
        for (const FindAnswer &range : answer.ranges)
            writeRange(out, range);
    }));
}

std::optional<SelectAsk> parseSelectRequest(const QByteArray &payload)
{
    Reader r(payload);
    SelectAsk ask;
    qint32 fromPage = 0, toPage = 0;
    r.in >> ask.id >> fromPage >> ask.from >> toPage >> ask.to;
    // The selection may run in either direction, hence the absolute distance. A distance below the
    // limit means at most kMaxSelectedPages pages with both ends counted: pages 3 to 7 are 4 apart
    // and make five.
    if (!r.ok() || kindOf(payload) != Kind::Select || fromPage < 0 || toPage < 0 || fromPage >= kMaxPages ||
        toPage >= kMaxPages || std::abs(qint64(toPage) - fromPage) >= kMaxSelectedPages)
        return std::nullopt;
    ask.fromPage = fromPage;
    ask.toPage = toPage;
    return ask;
}

std::optional<SelectAnswer> parseSelectAnswer(const QByteArray &payload)
{
    Reader r(payload);
    SelectAnswer answer;
    qint32 count = 0;
    r.in >> answer.id >> count;
    if (!r.ok() || kindOf(payload) != Kind::Select || count < 0 || count > kMaxSelectedPages)
        return std::nullopt;
    for (qint32 i = 0; i < count; ++i) {
        FindAnswer range;
        if (!readRange(r.in, &range) || range.page < 0)
            return std::nullopt;
        answer.ranges.append(range);
    }
    // Bytes left over mean that the two ends disagree about the layout, so the whole answer is
    // refused.
    if (!r.ok() || !r.in.atEnd())
        return std::nullopt;
    return answer;
}

QByteArray sizesRequest(const SizesAsk &ask)
{
    return framed(payloadOf(Kind::Sizes, [&](QDataStream &out) { out << ask.id << qint32(ask.first); }));
}

QByteArray sizesAnswer(const SizesAnswer &answer)
{
    return framed(payloadOf(Kind::Sizes, [&](QDataStream &out) {
        out << answer.id << qint32(answer.first) << qint32(answer.sizes.size());
        for (const QSizeF &s : answer.sizes)
            out << s.width() << s.height();
    }));
}

std::optional<SizesAsk> parseSizesRequest(const QByteArray &payload)
{
    Reader r(payload);
    SizesAsk ask;
    qint32 first = 0;
    r.in >> ask.id >> first;
    if (!r.ok() || kindOf(payload) != Kind::Sizes || first < 0 || first >= kMaxPages || !r.in.atEnd())
        return std::nullopt;
    ask.first = first;
    return ask;
}

std::optional<SizesAnswer> parseSizesAnswer(const QByteArray &payload)
{
    Reader r(payload);
    SizesAnswer answer;
    qint32 first = 0, count = 0;
    r.in >> answer.id >> first >> count;
    // `first` is compared with kMaxPages - count because first + count could overflow. Count is
    // thereby bounded too, before readSizes() reserves for it: one above kMaxPages makes the right
    // side negative, and first is at least 0.
    if (!r.ok() || kindOf(payload) != Kind::Sizes || first < 0 || count < 0 || first > kMaxPages - count)
        return std::nullopt;
    answer.first = first;
    r.readSizes(count, answer.sizes);
    if (!r.ok() || !r.in.atEnd())
        return std::nullopt;
    return answer;
}

QByteArray boundsRequest(const BoundsAsk &ask)
{
    return framed(payloadOf(Kind::Bounds, [&](QDataStream &out) {
        out << ask.id << qint32(ask.ranges.size());
        for (const TextRange &range : ask.ranges)
            out << qint32(range.page) << qint32(range.start) << qint32(range.length);
    }));
}

QByteArray boundsAnswer(const BoundsAnswer &answer)
{
    return framed(payloadOf(Kind::Bounds, [&](QDataStream &out) {
        out << answer.id << qint32(answer.ranges.size());
        for (const RangeBounds &range : answer.ranges) {
            out << range.inText << qint32(range.bounds.size());
            for (const QPolygonF &polygon : range.bounds)
                out << polygon.boundingRect();
        }
    }));
}

std::optional<BoundsAsk> parseBoundsRequest(const QByteArray &payload)
{
    Reader r(payload);
    BoundsAsk ask;
    qint32 count = 0;
    r.in >> ask.id >> count;
    if (!r.ok() || kindOf(payload) != Kind::Bounds || count < 0 || count > kMaxBoundsRanges)
        return std::nullopt;
    ask.ranges.reserve(count);
    for (qint32 i = 0; i < count; ++i) {
        qint32 page = 0, start = 0, length = 0;
        r.in >> page >> start >> length;
        // One bad range refuses the whole request, so the ranges of a parsed request keep the
        // number and order they were sent in.
        if (!r.ok() || page < 0 || page >= kMaxPages || start < 0 || length <= 0)
            return std::nullopt;
        ask.ranges.append({page, start, length});
    }
    if (!r.in.atEnd())
        return std::nullopt;
    return ask;
}

std::optional<BoundsAnswer> parseBoundsAnswer(const QByteArray &payload)
{
    Reader r(payload);
    BoundsAnswer answer;
    qint32 count = 0;
    r.in >> answer.id >> count;
    if (!r.ok() || kindOf(payload) != Kind::Bounds || count < 0 || count > kMaxBoundsRanges)
        return std::nullopt;
    for (qint32 i = 0; i < count; ++i) {
        RangeBounds range;
        qint32 rects = 0;
        r.in >> range.inText >> rects;
        // A range that is not in the text cannot have rectangles. The count is bounded before the
        // reserve below.
        if (!r.ok() || rects < 0 || rects > kMaxBounds || (!range.inText && rects > 0))
            return std::nullopt;
        range.bounds.reserve(rects);
        for (qint32 j = 0; j < rects && r.ok(); ++j) {
            QRectF rect;
            r.in >> rect;
            range.bounds.append(QPolygonF(rect));
        }
        if (!r.ok())
            return std::nullopt;
        answer.ranges.append(range);
    }
    if (!r.in.atEnd())
        return std::nullopt;
    return answer;
}

std::optional<FindAsk> parseFindRequest(const QByteArray &payload)
{
    Reader r(payload);
    FindAsk ask;
    qint32 page = 0, from = 0;
    r.in >> ask.id >> ask.text >> page >> from >> ask.backwards;
    // An empty search text is refused, as is one longer than kMaxSearchText, counted in QString's
    // 16-bit units.
    if (!r.ok() || kindOf(payload) != Kind::Find || ask.text.isEmpty() || ask.text.size() > kMaxSearchText ||
        page < 0 || page >= kMaxPages)
        return std::nullopt;
    ask.page = page;
    ask.from = from;
    return ask;
}

std::optional<FindAnswer> parseFindAnswer(const QByteArray &payload)
{
    Reader r(payload);
    FindAnswer answer;
    qint32 page = 0, start = 0, end = 0, count = 0;
    r.in >> answer.id >> page >> start >> end >> answer.text >> answer.boundingRect >> count;
    if (!r.ok() || kindOf(payload) != Kind::Find || page < -1 || page >= kMaxPages || count < 0 ||
        count > kMaxBounds)
        return std::nullopt;
    answer.page = page;
    // Start, end and rectangles are not looked at without a match, so callers must test the page
    // before they use them.
    if (page < 0)
        return answer; // no match
    // A match covers at least one position: start 5 with end 5 is refused, start 5 with end 6 is
    // taken.
    if (start < 0 || end <= start)
        return std::nullopt;
    answer.start = start;
    answer.end = end;
    answer.bounds.reserve(count);
    for (qint32 i = 0; i < count && r.ok(); ++i) {
        QRectF rect;
        r.in >> rect;
        answer.bounds.append(QPolygonF(rect));
    }
    if (!r.ok() || !r.in.atEnd())
        return std::nullopt;
    return answer;
}

} // namespace PdfHelperProtocol
