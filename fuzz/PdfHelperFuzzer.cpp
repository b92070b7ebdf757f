// The PDF helper's answers as the application reads them: a stream of frames, each an open answer,
// a rendered page checked against the size that was asked for (its pixels in the frame or in the
// memory shared with the helper), a search's match, a drag's
// selection, the bounds of stored highlights or the sizes of pages.
#include "FuzzSupport.h"
#include "PdfHelperProtocol.h"

TQ_FUZZ_INITIALISE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace PdfHelperProtocol;
    QByteArray buffer(reinterpret_cast<const char *>(data), qsizetype(size));
    QByteArray payload;
    bool bad = false;
    while (takeFrame(buffer, &payload, &bad)) {
        if (kindOf(payload) == Kind::Open)
            (void)parseOpenAnswer(payload);
        else if (kindOf(payload) == Kind::Render)
            (void)parseRenderAnswer(payload, QSize(4, 3));
        else if (kindOf(payload) == Kind::SharedRender)
            (void)parseSharedRenderAnswer(payload, QSize(4, 3), 4096, 4096 + 4 * 3 * 4);
        else if (kindOf(payload) == Kind::Find)
            (void)parseFindAnswer(payload);
        else if (kindOf(payload) == Kind::Select)
            (void)parseSelectAnswer(payload);
        else if (kindOf(payload) == Kind::Bounds)
            (void)parseBoundsAnswer(payload);
        else if (kindOf(payload) == Kind::Sizes)
            (void)parseSizesAnswer(payload);
        // The helper's side reads the same frames as requests.
        (void)parseOpenRequest(payload);
        (void)parseRenderRequest(payload);
        (void)parseFindRequest(payload);
        (void)parseSelectRequest(payload);
        (void)parseBoundsRequest(payload);
        (void)parseSizesRequest(payload);
    }
    return 0;
}
