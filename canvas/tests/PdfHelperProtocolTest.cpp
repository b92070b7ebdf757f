/*
 * Checks the messages between the program and its PDF helper without starting a helper. Each
 * message is built as a frame, unwrapped to its payload by payloadOf() and handed to its parser,
 * which must give back the same fields. The parsers return an empty optional for nonsense, so the
 * refusal cases bend one thing at a time: a range, a count, a kind, or the length of the payload.
 * Payloads that the building functions are not used for are written by hand with QDataStream, and
 * must follow the field order and integer widths the parsers read.
 */
#include "PdfHelperProtocol.h"

#include <QDataStream>
#include <QIODevice>
#include <QImage>

#include <gtest/gtest.h>

using namespace PdfHelperProtocol;

namespace {

// The payload of a whole frame.
QByteArray payloadOf(QByteArray frame)
{
    // ASSERT_TRUE cannot be used in a function that returns a value, so a frame that is not taken
    // is recorded as a failure here and the test goes on with the payload as it stands.
    QByteArray payload;
    bool bad = false;
    EXPECT_TRUE(takeFrame(frame, &payload, &bad));
    return payload;
}

// A SharedRender payload of a 4 x 3 page as a helper might write it, with any format number.
QByteArray sharedAnswerInFormat(qint32 format)
{
    // The casts decide how many bytes each field takes. After the kind come id 5, page 2, width 4,
    // height 3, the format, 16 bytes per line (4 pixels of 4 bytes) and the offset 8192, the same
    // values the shared memory test asks for, so that only the format can be wrong.
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_4);
    out << quint8(Kind::SharedRender) << quint32(5) << qint32(2) << qint32(4) << qint32(3) << format
        << qint32(16) << qint64(8192);
    return payload;
}

} // namespace

TEST(PdfHelperProtocolTest, SearchesAndTheirMatchesGoThroughAndNonsenseIsRefused)
{
    // The numbers all differ, so two fields swapped on the way would show.
    const FindAsk ask{7, QStringLiteral("beta"), 2, 11, true};
    const std::optional<FindAsk> asked = parseFindRequest(payloadOf(findRequest(ask)));
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->id, 7u);
    EXPECT_EQ(asked->text, QStringLiteral("beta"));
    EXPECT_EQ(asked->page, 2);
    EXPECT_EQ(asked->from, 11);
    EXPECT_TRUE(asked->backwards);

    FindAnswer match;
    match.id = 7;
    match.page = 2;
    match.start = 8;
    // The end is exclusive: 8 to 12 covers the four characters of "beta", and an end equal to the
    // start is an empty range.
    match.end = 12;
    match.text = QStringLiteral("beta");
    match.bounds = {QPolygonF(QRectF(70, 80, 30, 18))};
    match.boundingRect = QRectF(70, 80, 30, 18);
    const std::optional<FindAnswer> back = parseFindAnswer(payloadOf(findAnswer(match)));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->page, 2);
    EXPECT_EQ(back->end, 12);
    EXPECT_EQ(back->bounds.size(), 1);
    EXPECT_EQ(back->bounds.first().boundingRect(), QRectF(70, 80, 30, 18));

    struct Case
    {
        const char *name;
        QByteArray payload;
    };
    FindAnswer empty = match;
    empty.end = empty.start;
    const QByteArray whole = payloadOf(findAnswer(match));
    // A payload must be used up exactly: three bytes too few and sixteen too many are both
    // refused, even though the fields before them are good.
    const Case answers[] = {
        {"an empty range", payloadOf(findAnswer(empty))},
        {"cut short", whole.left(whole.size() - 3)},
        {"trailing bytes", whole + QByteArray(16, '\0')},
        {"another kind", payloadOf(openRequest(QStringLiteral("/a.pdf"), QString()))},
    };
    for (const Case &c : answers) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(parseFindAnswer(c.payload));
    }
    const Case requests[] = {
        {"an empty search", payloadOf(findRequest({1, QString(), 0, 0, false}))},
        {"a negative page", payloadOf(findRequest({1, QStringLiteral("x"), -2, 0, false}))},
        {"another kind", payloadOf(renderRequest(1, 0, QSize(4, 3)))},
    };
    for (const Case &c : requests) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(parseFindRequest(c.payload));
    }
}

TEST(PdfHelperProtocolTest, ADragsSelectionGoesThroughAndARangeWithoutAPageIsRefused)
{
    const SelectAsk ask{9, 1, QPointF(80, 90), 3, QPointF(20, 40)};
    const std::optional<SelectAsk> asked = parseSelectRequest(payloadOf(selectRequest(ask)));
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->fromPage, 1);
    EXPECT_EQ(asked->to, QPointF(20, 40));
    // Counted from page 0, kMaxSelectedPages itself is already too far.
    EXPECT_FALSE(parseSelectRequest(payloadOf(selectRequest({9, 0, {}, kMaxSelectedPages, {}}))))
        << "more pages than a drag covers";

    FindAnswer range;
    range.page = 1;
    range.start = 3;
    range.end = 9;
    range.text = QStringLiteral("alpha ");
    range.bounds = {QPolygonF(QRectF(1, 2, 3, 4))};
    SelectAnswer answer{9, {range, range}};
    answer.ranges[1].page = 2;
    const std::optional<SelectAnswer> back = parseSelectAnswer(payloadOf(selectAnswer(answer)));
    ASSERT_TRUE(back);
    ASSERT_EQ(back->ranges.size(), 2);
    EXPECT_EQ(back->ranges.at(1).page, 2);
    EXPECT_EQ(back->ranges.at(0).text, QStringLiteral("alpha "));
    // One bad range refuses the whole answer, although the first range is still good.
    answer.ranges[1].page = -1;
    EXPECT_FALSE(parseSelectAnswer(payloadOf(selectAnswer(answer))));
}

TEST(PdfHelperProtocolTest, TheBoundsOfStoredRangesGoThroughAndNonsenseIsRefused)
{
    // A range here is page, start and length, not start and end as in a search's answer: {0, 5, 5}
    // covers characters 5 to 9.
    const BoundsAsk ask{4, {{0, 5, 5}, {12, 0, 3}}};
    const std::optional<BoundsAsk> asked = parseBoundsRequest(payloadOf(boundsRequest(ask)));
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->id, 4u);
    ASSERT_EQ(asked->ranges.size(), 2);
    EXPECT_EQ(asked->ranges.at(1).page, 12);
    EXPECT_EQ(asked->ranges.at(0).length, 5);

    // The second range is not in the text; it has no bounds but keeps its place in the list, so
    // the answer still has one entry for each of the two ranges asked.
    BoundsAnswer answer{4, {{true, {QPolygonF(QRectF(72, 80, 40, 18))}}, {false, {}}}};
    const std::optional<BoundsAnswer> back = parseBoundsAnswer(payloadOf(boundsAnswer(answer)));
    ASSERT_TRUE(back);
    ASSERT_EQ(back->ranges.size(), 2);
    EXPECT_TRUE(back->ranges.at(0).inText);
    EXPECT_EQ(back->ranges.at(0).bounds.value(0).boundingRect(), QRectF(72, 80, 40, 18));
    EXPECT_FALSE(back->ranges.at(1).inText);

    struct Case
    {
        const char *name;
        QByteArray frame;
    };
    // Each of these ranges is valid by itself, so only their number, one over the limit, can cause
    // the refusal.
    BoundsAsk tooMany;
    tooMany.ranges.fill({0, 0, 1}, kMaxBoundsRanges + 1);
    // The polygon stays while the flag says the range is not in the text, a contradiction the
    // parser must catch.
    BoundsAnswer boundsOutsideText = answer;
    boundsOutsideText.ranges[0].inText = false;
    const Case refused[] = {
        {"a negative start", boundsRequest({1, {{0, -1, 3}}})},
        {"an empty range", boundsRequest({1, {{0, 4, 0}}})},
        {"a page beyond any book", boundsRequest({1, {{kMaxPages, 0, 3}}})},
        {"more ranges than an ask holds", boundsRequest(tooMany)},
        {"bounds of a range not in the text", boundsAnswer(boundsOutsideText)},
        {"a search's answer", findAnswer(FindAnswer())},
    };
    // Every payload goes to both parsers, so this also checks that neither takes a message of the
    // other's kind.
    for (const Case &c : refused) {
        SCOPED_TRACE(c.name);
        const QByteArray payload = payloadOf(c.frame);
        EXPECT_FALSE(parseBoundsRequest(payload));
        EXPECT_FALSE(parseBoundsAnswer(payload));
    }
    // A cut answer is refused.
    QByteArray cut = payloadOf(boundsAnswer(answer));
    cut.chop(3);
    EXPECT_FALSE(parseBoundsAnswer(cut));
}

TEST(PdfHelperProtocolTest, APageIsLeftInSharedMemoryWhereItsRequestAskedAndNowhereElse)
{
    const QSize size(4, 3);
    constexpr qint64 kAt = 8192;
    // The page takes 4 x 3 pixels of 4 bytes, 48 in all, so the shared memory ends at 8240,
    // exactly where the page does. One byte less is therefore the first size that must be refused.
    constexpr qint64 kShared = kAt + 4 * 3 * 4;
    const std::optional<RenderAsk> ask = parseRenderRequest(payloadOf(renderRequest(5, 2, size, kAt)));
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->sharedAt, kAt);
    EXPECT_EQ(ask->size, size);
    EXPECT_EQ(parseRenderRequest(payloadOf(renderRequest(5, 2, size)))->sharedAt, -1) << "down the pipe";
    // -1 stands for no place in shared memory; any other negative offset is nonsense, as -2 shows.
    EXPECT_FALSE(parseRenderRequest(payloadOf(renderRequest(5, 2, size, -2))));

    // The pixels are left unset, since only the description of the page is compared: its place,
    // size, format and row length.
    QImage page(size, QImage::Format_RGB32);
    const std::optional<SharedPage> back =
        parseSharedRenderAnswer(payloadOf(sharedRenderAnswer(5, 2, page, kAt)), size, kAt, kShared);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->id, 5u);
    EXPECT_EQ(back->page, 2);
    EXPECT_EQ(back->at, kAt);
    EXPECT_EQ(back->size, size);
    EXPECT_EQ(back->format, QImage::Format_RGB32);
    EXPECT_EQ(back->bytesPerLine, 16);

    // A null image stands for a page that could not be rendered. That is a valid answer with an
    // empty size, unlike nonsense, which gives no answer at all.
    const std::optional<SharedPage> failed =
        parseSharedRenderAnswer(payloadOf(sharedRenderAnswer(6, 2, QImage(), kAt)), size, kAt, kShared);
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->size.isEmpty());

    // Takes 8192 x 2 x 4 = 65536 bytes. The case below also expects this size, so the size check
    // passes and only the lack of room is left to refuse it.
    QImage wide(8192, 2, QImage::Format_RGB32);
    struct Case
    {
        const char *name;
        QByteArray payload;
        QSize expected;
        qint64 askedAt;
        qint64 sharedSize;
    };
    const QByteArray whole = payloadOf(sharedRenderAnswer(5, 2, page, kAt));
    // Each case gives the payload, then the size, offset and shared memory size the asking side
    // holds; the answer is judged against those, not only against itself.
    const Case refused[] = {
        {"rows beyond the shared memory", whole, size, kAt, kShared - 1},
        {"a place beyond the shared memory", whole, size, kAt, kAt - 1},
        {"another place than asked", payloadOf(sharedRenderAnswer(5, 2, page, 0)), size, kAt, kShared},
        {"a page asked down the pipe", whole, size, -1, kShared},
        {"another size than asked", whole, QSize(3, 4), kAt, kShared},
        {"a page larger than the memory", payloadOf(sharedRenderAnswer(5, 2, wide, kAt)), wide.size(), kAt,
         kShared},
        {"trailing bytes", whole + QByteArray(page.sizeInBytes(), '\0'), size, kAt, kShared},
        {"a page sent down the pipe", payloadOf(renderAnswerHead(5, 2, QImage())), size, kAt, kShared},
        {"a format that is no image format", sharedAnswerInFormat(251), size, kAt, kShared},
        {"a negative format", sharedAnswerInFormat(-1), size, kAt, kShared},
        {"an image format not taken", sharedAnswerInFormat(qint32(QImage::Format_Indexed8)), size, kAt,
         kShared},
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(parseSharedRenderAnswer(c.payload, c.expected, c.askedAt, c.sharedSize));
    }
    // Shows that the handwritten layout is right, so the three format cases above were refused for
    // their format alone.
    EXPECT_TRUE(
        parseSharedRenderAnswer(sharedAnswerInFormat(qint32(QImage::Format_RGB32)), size, kAt, kShared))
        << "the same answer in a format taken";
    // A Render answer that says its pixels are in shared memory is not one.
    EXPECT_FALSE(parseRenderAnswer(whole, size));
}

TEST(PdfHelperProtocolTest, AnOpenAnswersTheNumberOfPagesWithTheSizesAskedAndTheRestFollowOnAsking)
{
    struct Case
    {
        PageSizes asked;
        qsizetype sizes;
    };
    // The number of pages stays 3 whatever sizes are asked for, so pageCount() cannot be taken
    // from the length of the size list.
    for (const Case &c : {Case{PageSizes::All, 3}, Case{PageSizes::First, 1}, Case{PageSizes::None, 0}}) {
        SCOPED_TRACE(int(c.asked));
        const std::optional<OpenAsk> ask =
            parseOpenRequest(payloadOf(openRequest(QStringLiteral("/b.pdf"), QStringLiteral("pw"), c.asked)));
        ASSERT_TRUE(ask);
        EXPECT_EQ(ask->path, QStringLiteral("/b.pdf"));
        EXPECT_EQ(ask->sizes, c.asked);

        OpenAnswer sent;
        sent.status = OpenStatus::Opened;
        sent.pages = 3;
        sent.pageSizes = QList<QSizeF>{QSizeF(612, 792), QSizeF(595, 842), QSizeF(300, 400)}.first(c.sizes);
        const std::optional<OpenAnswer> got = parseOpenAnswer(payloadOf(openAnswer(sent)));
        ASSERT_TRUE(got);
        EXPECT_EQ(got->pageCount(), 3);
        EXPECT_EQ(got->pageSizes, sent.pageSizes);
    }

    // The sizes of the pages after the first: asked from a page on, answered through the last.
    const std::optional<SizesAsk> ask = parseSizesRequest(payloadOf(sizesRequest({5, 1})));
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->id, 5u);
    EXPECT_EQ(ask->first, 1);
    // First page 1 with two sizes covers pages 1 and 2, the rest of a book of three.
    const SizesAnswer rest{5, 1, {QSizeF(595, 842), QSizeF(300, 400)}};
    const std::optional<SizesAnswer> back = parseSizesAnswer(payloadOf(sizesAnswer(rest)));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->first, 1);
    EXPECT_EQ(back->sizes, rest.sizes);
    const QByteArray whole = payloadOf(sizesAnswer(rest));
    EXPECT_FALSE(parseSizesAnswer(whole.left(whole.size() - 3))) << "cut short";
    EXPECT_FALSE(parseSizesAnswer(whole + QByteArray(8, '\0'))) << "trailing bytes";
    // Pages count from 0, so kMaxPages is the first index no book can have, and even one size
    // there is too many.
    EXPECT_FALSE(parseSizesAnswer(payloadOf(sizesAnswer({5, kMaxPages, {QSizeF(1, 1)}}))))
        << "past the last page";
    EXPECT_FALSE(parseSizesRequest(payloadOf(sizesRequest({5, -1})))) << "a negative page";

    // More sizes than pages, an unknown choice of sizes and an opened book of no pages are nonsense.
    const auto answerWith = [](qint32 pages, qint32 sizes) {
        QByteArray payload;
        QDataStream out(&payload, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_4);
        out << quint8(Kind::Open) << qint32(OpenStatus::Opened) << pages << sizes;
        for (qint32 i = 0; i < sizes; ++i)
            out << 612.0 << 792.0;
        return payload;
    };
    EXPECT_TRUE(parseOpenAnswer(answerWith(2, 2)));
    EXPECT_TRUE(parseOpenAnswer(answerWith(3, 1)));
    EXPECT_FALSE(parseOpenAnswer(answerWith(2, 3)));
    EXPECT_FALSE(parseOpenAnswer(answerWith(0, 0)));
    EXPECT_FALSE(parseOpenAnswer(answerWith(kMaxPages + 1, 0)));
    QByteArray unknown;
    {
        QDataStream out(&unknown, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_4);
        // Kind, path and password are in order; only the last byte, the choice of sizes, is a
        // value the enum does not have.
        out << quint8(Kind::Open) << QStringLiteral("/b.pdf") << QString() << quint8(7);
    }
    EXPECT_FALSE(parseOpenRequest(unknown));
}
