// tonequill-pdf-helper: opens one outside PDF, renders its pages, searches and selects its text
// and reads the bounds of stored highlights for the application, which starts it with pipes on
// stdin and stdout (PdfHelperProcess). A PDF that makes the engine spin or crash holds or ends
// only this process; the application ends it when it misses its time limit. Single-threaded: it
// reads one request, answers it, and ends when stdin closes.
// Started as `tonequill-pdf-helper --print-book <book> <marks> <output> <pages>` it prints a book
// instead (BookPrint.h), the book's password on stdin, and ends.
#include "BookPrint.h"
#include "EngineCanvas.h"
#include "PdfHelperProtocol.h"
#include "PdfTextLookup.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QList>
#include <QPdfDocument>
#include <QSizeF>
#include <QtEndian>

#include <algorithm>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <iostream>
#include <malloc.h>
#include <memory>
#include <new>
#include <poll.h>
#include <string>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr rlim_t kPrintMemoryLimit = rlim_t(4) * 1024 * 1024 * 1024;

// AddressSanitizer reserves terabytes of private memory for its shadow at start, so an address
// space or data limit would make every later mapping fail in a sanitizer build.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryIsCapped = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kMemoryIsCapped = false;
#else
constexpr bool kMemoryIsCapped = true;
#endif
#else
constexpr bool kMemoryIsCapped = true;
#endif

// A page that needs more memory than the limit makes an allocation fail: where that throws, the
// helper ends with a status that says so rather than as a crash.
[[noreturn]] void endedByTerminate()
{
    if (const std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::bad_alloc &) {
            std::_Exit(PdfHelperProtocol::kOutOfMemoryExit);
        } catch (...) {
        }
    }
    std::abort();
}

long pageBytes = 4096;
// The data limit in force (bytes), for the handler below.
volatile qint64 dataLimit = PdfHelperProtocol::kHelperMemoryLimit;

// The engine ends the helper (an abort, a trap or a fault) where an allocation is refused. Ended so
// while its data is past half its limit, the helper ran out of memory as a rule (a refused block is
// as large as much of what it holds), and ends with the status that says so; otherwise as the
// signal would have ended it. Reads /proc/self/statm with calls that are safe in a handler.
void endedBySignal(int signal)
{
    char text[160];
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    const ssize_t n = fd >= 0 ? ::read(fd, text, sizeof text - 1) : -1;
    if (fd >= 0)
        ::close(fd);
    // Its fields: size, resident, shared, text, lib, data (with the stack), in pages.
    quint64 data = 0;
    for (ssize_t i = 0, field = 0; i < n && field <= 5; ++i) {
        if (text[i] == ' ')
            ++field;
        else if (field == 5 && text[i] >= '0' && text[i] <= '9')
            data = data * 10 + quint64(text[i] - '0');
    }
    if (data * quint64(pageBytes) > quint64(dataLimit / 2))
        ::_exit(PdfHelperProtocol::kOutOfMemoryExit);
    ::raise(signal); // the handler was reset: delivered as before once this returns
}

bool readAll(int fd, char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::read(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

bool writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

bool readFrame(QByteArray *payload)
{
    char head[4];
    if (!readAll(STDIN_FILENO, head, 4))
        return false;
    const quint32 length = qFromLittleEndian<quint32>(head);
    if (length == 0 || length > 1024 * 1024) // requests are small
        return false;
    payload->resize(qsizetype(length));
    return readAll(STDIN_FILENO, payload->data(), length);
}

// The memory the application shares with us for pages' pixels (its descriptor 3: a memory file
// sealed at its size), or none when it gave none; pages then go down the pipe.
struct SharedPixels
{
    uchar *data = nullptr;
    qint64 size = 0;
};

SharedPixels mapSharedPixels()
{
    constexpr int fd = 3;
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0)
        return {};
    const int seals = ::fcntl(fd, F_GET_SEALS);
    if (seals < 0 || !(seals & F_SEAL_SHRINK))
        return {};
    void *data = ::mmap(nullptr, size_t(info.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (data == MAP_FAILED)
        return {};
    return {static_cast<uchar *>(data), qint64(info.st_size)};
}

// A pixel laid on white, opaque: c + (1 - a) for premultiplied colours, c * a + (1 - a) otherwise.
inline quint32 overWhite(quint32 p, bool premultiplied)
{
    const quint32 a = p >> 24;
    if (a == 0)
        return 0xffffffffu;
    if (a == 255)
        return p;
    const quint32 under = 255 - a;
    quint32 pixel = 0xff000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const quint32 c = (p >> shift) & 0xff;
        const quint32 v =
            premultiplied ? std::min<quint32>(255, c + under) : (c * a + 255 * under + 127) / 255;
        pixel |= v << shift;
    }
    return pixel;
}

#ifdef __SSE2__
// Four pixels laid on white at once, as overWhite() lays each. Premultiplied: c + (255 - a),
// saturated. Otherwise c * a + 255 * (255 - a) rounded as overWhite() rounds it, that is
// (65152 - (255 - c) * a) / 255, the division done as (x + (x >> 8) + 1) >> 8, which is exact for
// every x up to 65152.
inline __m128i overWhite4(__m128i p, bool premultiplied)
{
    const __m128i alpha = _mm_set1_epi32(int(0xff000000u));
    if (premultiplied) {
        const __m128i a = _mm_srli_epi32(p, 24);
        const __m128i under = _mm_sub_epi32(_mm_set1_epi32(255), a);
        const __m128i spread =
            _mm_or_si128(under, _mm_or_si128(_mm_slli_epi32(under, 8), _mm_slli_epi32(under, 16)));
        return _mm_or_si128(_mm_adds_epu8(p, spread), alpha);
    }
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi16(255);
    const __m128i top = _mm_set1_epi16(short(65152));
    const __m128i one = _mm_set1_epi16(1);
    const auto half = [&](__m128i c) {
        // c: two pixels, a channel in each 16-bit lane (blue, green, red, alpha).
        const __m128i a =
            _mm_shufflehi_epi16(_mm_shufflelo_epi16(c, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
        const __m128i x = _mm_sub_epi16(top, _mm_mullo_epi16(_mm_sub_epi16(full, c), a));
        return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, _mm_srli_epi16(x, 8)), one), 8);
    };
    const __m128i low = half(_mm_unpacklo_epi8(p, zero));
    const __m128i high = half(_mm_unpackhi_epi8(p, zero));
    return _mm_or_si128(_mm_packus_epi16(low, high), alpha);
}
#endif

// `count` pixels of `in` laid on white into `to`, as overWhite() lays each. A page is mostly paper
// and ink: sixteen pixels at a time that are all clear or all opaque are written as they are. Where
// `to` is aligned, its pixels are written past this process's caches: the application reads them,
// and a page is larger than the caches anyway. `clear` (the same pixels as `in`, or null): each
// pixel read that is not 0 is set to 0 there, which leaves the engine's canvas clear again.
void flattenRun(const quint32 *in, quint32 *to, qsizetype count, bool premultiplied, quint32 *clear)
{
    qsizetype x = 0;
    const auto layOne = [&](qsizetype at) {
        to[at] = overWhite(in[at], premultiplied);
        if (clear)
            clear[at] = 0;
    };
#ifdef __SSE2__
    const bool streamed = (reinterpret_cast<quintptr>(to) & 3) == 0;
    if (streamed)
        for (; x < count && (reinterpret_cast<quintptr>(to + x) & 15) != 0; ++x)
            layOne(x);
    const auto store = [&](qsizetype at, __m128i pixels) {
        if (streamed)
            _mm_stream_si128(reinterpret_cast<__m128i *>(to + at), pixels);
        else
            _mm_storeu_si128(reinterpret_cast<__m128i *>(to + at), pixels);
    };
    const __m128i alpha = _mm_set1_epi32(int(0xff000000u));
    const __m128i none = _mm_setzero_si128();
    const __m128i white = _mm_set1_epi32(-1);
    const auto all = [](__m128i equal) { return _mm_movemask_epi8(equal) == 0xffff; };
    for (; x + 16 <= count; x += 16) {
        __m128i p[4];
        for (int i = 0; i < 4; ++i)
            p[i] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + x + 4 * i));
        const __m128i any = _mm_or_si128(_mm_or_si128(p[0], p[1]), _mm_or_si128(p[2], p[3]));
        const __m128i every = _mm_and_si128(_mm_and_si128(p[0], p[1]), _mm_and_si128(p[2], p[3]));
        if (clear && !all(_mm_cmpeq_epi32(any, none)))
            for (int i = 0; i < 4; ++i)
                _mm_storeu_si128(reinterpret_cast<__m128i *>(clear + x + 4 * i), none);
        if (all(_mm_cmpeq_epi32(_mm_and_si128(any, alpha), none))) {
            for (int i = 0; i < 4; ++i)
                store(x + 4 * i, white);
            continue;
        }
        if (all(_mm_cmpeq_epi32(_mm_and_si128(every, alpha), alpha))) {
            for (int i = 0; i < 4; ++i)
                store(x + 4 * i, p[i]);
            continue;
        }
        for (int i = 0; i < 4; ++i) {
            const __m128i a = _mm_and_si128(p[i], alpha);
            __m128i pixels = p[i];
            if (all(_mm_cmpeq_epi32(a, none)))
                pixels = white;
            else if (!all(_mm_cmpeq_epi32(a, alpha)))
                pixels = overWhite4(p[i], premultiplied);
            store(x + 4 * i, pixels);
        }
    }
    if (streamed)
        _mm_sfence(); // the streamed pixels are in memory before the answer says they are there
#endif
    for (; x < count; ++x)
        layOne(x);
}

// The rendered page laid on white into `out` (its size), every pixel opaque: what the application
// shows on a white page anyway, and drawn there without blending. `canvas`: the engine's canvas,
// cleared of the page as it is read when the page lies on it.
void flattenOntoWhite(const QImage &page, QImage &out, EngineCanvas *canvas = nullptr)
{
    quint32 *clear =
        canvas && canvas->holds(page) && page.format() == QImage::Format_ARGB32 ? canvas->pixels() : nullptr;
    QImage source = page;
    if (source.format() != QImage::Format_ARGB32 && source.format() != QImage::Format_ARGB32_Premultiplied &&
        source.format() != QImage::Format_RGB32)
        source = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const bool premultiplied = source.format() != QImage::Format_ARGB32;
    const int width = out.width(), height = out.height();
    if (source.format() == QImage::Format_RGB32) {
        for (int y = 0; y < height; ++y) {
            const auto *in = reinterpret_cast<const quint32 *>(source.constScanLine(y));
            auto *to = reinterpret_cast<quint32 *>(out.scanLine(y));
            for (int x = 0; x < width; ++x)
                to[x] = in[x] | 0xff000000u;
        }
        return;
    }
    const auto *in = reinterpret_cast<const quint32 *>(source.constBits());
    auto *to = reinterpret_cast<quint32 *>(out.bits());
    // Rows without padding on both sides (as the engine and the shared memory lay them) are one run.
    const qsizetype row = qsizetype(width) * 4;
    if (source.bytesPerLine() == row && out.bytesPerLine() == row) {
        flattenRun(in, to, qsizetype(width) * height, premultiplied, clear);
        return;
    }
    for (int y = 0; y < height; ++y)
        flattenRun(reinterpret_cast<const quint32 *>(source.constScanLine(y)),
                   reinterpret_cast<quint32 *>(out.scanLine(y)), width, premultiplied,
                   clear ? clear + qsizetype(y) * source.bytesPerLine() / 4 : nullptr);
}

// A one-page PDF of a few lines in two of the standard fonts and a curve, written here so that the
// helper depends on no file.
QByteArray warmUpBook()
{
    const QByteArray content = "BT /F1 12 Tf 72 720 Td (The quick brown fox jumps over the lazy dog) Tj ET\n"
                               "BT /F2 10 Tf 72 700 Td (1234567890 abcdefghijklmnopqrstuvwxyz) Tj ET\n"
                               "72 600 m 300 650 l 400 500 400 480 300 470 c S\n";
    const QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R /F2 5 0 R "
        ">> >> /Contents 6 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Italic >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "endstream",
    };
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        offsets.append(pdf.size());
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects.at(i) + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

// Readies a helper started ahead of its first request (the spare): the engine's code, its text
// and path drawing loaded, and the memory a first page is drawn in and laid into (the heap keeps
// it; the start of the shared memory, where the first pages go, stays touched) faulted in, so that
// the first book's first page pays none of it. Skipped when a request waits already: that one is
// answered first.
void warmUp(const SharedPixels &shared, EngineCanvas &canvas)
{
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (::poll(&input, 1, 0) != 0)
        return;
    QByteArray bytes = warmUpBook();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document(nullptr);
    document.load(&buffer);
    if (document.status() != QPdfDocument::Status::Ready || document.pageCount() != 1)
        return;
    // A letter page as large as a pane shows it: the first book's first page is drawn in about as
    // much memory, and no more is faulted in than that page will use.
    const QSize size(816, 1056);
    // As pages are drawn: onto white where the first pages go in the shared memory, else on the
    // canvas and laid on white.
    if (shared.data && qint64(size.width()) * 4 * size.height() <= shared.size) {
        std::memset(shared.data, 0xff, size_t(size.width()) * 4 * size_t(size.height()));
        QImage elsewhere;
        if (canvas.renderOnto(document, 0, size, shared.data, &elsewhere))
            return;
    }
    const QImage page = canvas.render(document, 0, size);
    if (page.isNull())
        return;
    QImage out(size, QImage::Format_RGB32);
    flattenOntoWhite(page, out, &canvas);
}

// The helper's data (heap and private mappings, as the data limit counts them), bytes; 0 when the
// system does not tell.
qint64 dataBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    // Its fields: size, resident, shared, text, lib, data (with the stack), in pages.
    return statm.readLine().split(' ').value(5).trimmed().toLongLong() * pageBytes;
}

void setDataLimit(qint64 bytes)
{
    if (!kMemoryIsCapped)
        return;
    rlimit memory{};
    ::getrlimit(RLIMIT_DATA, &memory);
    memory.rlim_cur = std::min(rlim_t(bytes), memory.rlim_max);
    if (::setrlimit(RLIMIT_DATA, &memory) == 0)
        dataLimit = qint64(memory.rlim_cur);
}

// The pages of the open book the engine has read, and what it keeps of them. The engine keeps every
// page it reaches (to tell a page's size, or on its way to a later page it renders or reads text
// from), so the data limit is the one for a page and the engine beside it, plus what the pages read
// really took: a file that claims a million pages gets no room for them until they are read, and
// then only what they take (a million references to one page take next to nothing). While pages are
// read, each may take up to kHelperMemoryPerPage; the limit's ceiling (its hard limit) is the room a
// real book of the most pages a book may have needs.
class PagesRead
{
public:
    // A book was opened, or let go of.
    void reset()
    {
        m_reached = 0;
        m_kept = 0;
        setDataLimit(PdfHelperProtocol::kHelperMemoryLimit);
    }
    // Has the engine read pages [first, last) in turns of a few hundred, each turn with room for its
    // pages; their sizes are appended to `sizes` when given.
    void read(QPdfDocument &document, int first, int last, QList<QSizeF> *sizes = nullptr)
    {
        constexpr int kTurn = 1024;
        last = std::min(last, document.pageCount());
        for (int page = std::max(first, 0); page < last;) {
            const int end = std::min(last, page + kTurn);
            const bool reaching = end > m_reached;
            qint64 before = 0;
            if (reaching) {
                before = dataBytes();
                setDataLimit(PdfHelperProtocol::kHelperMemoryLimit + m_kept +
                             qint64(end - std::max(page, m_reached)) *
                                 PdfHelperProtocol::kHelperMemoryPerPage);
            }
            for (; page < end; ++page) {
                const QSizeF size = document.pagePointSize(page);
                if (sizes)
                    sizes->append(size);
            }
            if (reaching) {
                m_kept += std::max<qint64>(0, dataBytes() - before);
                m_reached = end;
                setDataLimit(PdfHelperProtocol::kHelperMemoryLimit + m_kept);
            }
        }
    }
    // Has the engine read the pages before `page` and the page itself, as it would on its way there.
    void reach(QPdfDocument &document, int page)
    {
        if (page >= m_reached)
            read(document, m_reached, page + 1);
    }

private:
    int m_reached = 0; // pages [0, m_reached) have been read
    qint64 m_kept = 0; // bytes the helper's data grew by while they were read
};

PdfHelperProtocol::OpenStatus statusFor(QPdfDocument::Error error, bool withPassword)
{
    using S = PdfHelperProtocol::OpenStatus;
    switch (error) {
    case QPdfDocument::Error::None:
        return S::Opened;
    case QPdfDocument::Error::IncorrectPassword:
        return withPassword ? S::WrongPassword : S::NeedsPassword;
    case QPdfDocument::Error::UnsupportedSecurityScheme:
        return S::UnsupportedSecurity;
    case QPdfDocument::Error::FileNotFound:
        return S::Missing;
    default:
        return S::Damaged;
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Never outlive the application, even while the engine spins.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() == 1)
        return 1;
    ::signal(SIGPIPE, SIG_IGN);
    if (argc == 6 && std::strcmp(argv[1], "--print-book") == 0) {
        // A book that asks for more memory than any real one fails here instead of taking the
        // machine's; the application's time limit ends one that spins.
        if (kMemoryIsCapped) {
            const rlimit memory{kPrintMemoryLimit, kPrintMemoryLimit};
            ::setrlimit(RLIMIT_AS, &memory);
        }
        std::string password;
        std::getline(std::cin, password);
        const int pages = std::atoi(argv[5]);
        if (pages <= 0 || pages > PdfHelperProtocol::kMaxPages)
            return 2;
        return printBookWithMarks(argv[2], argv[3], argv[4], pages, password);
    }
    // A page that asks for more memory than any real one fails in this helper instead of taking
    // the machine's. Its data only: the pixels it shares with the application are the
    // application's, and the engine's code and its reserved but untouched address space cost
    // nothing.
    if (kMemoryIsCapped) {
        const rlimit memory{rlim_t(PdfHelperProtocol::kHelperMemoryLimit),
                            rlim_t(PdfHelperProtocol::helperMemoryLimitFor(PdfHelperProtocol::kMaxPages))};
        ::setrlimit(RLIMIT_DATA, &memory);
    }
    PagesRead pagesRead;
    std::set_terminate(endedByTerminate);
    if (kMemoryIsCapped) {
        pageBytes = ::sysconf(_SC_PAGESIZE);
        struct sigaction action = {};
        action.sa_handler = endedBySignal;
        action.sa_flags = SA_RESETHAND;
        ::sigemptyset(&action.sa_mask);
        for (const int signal : {SIGABRT, SIGSEGV, SIGBUS, SIGILL, SIGTRAP})
            ::sigaction(signal, &action, nullptr);
    }
    // Pages are megabytes: kept on the heap and reused rather than mapped and faulted in afresh
    // for each one.
    ::mallopt(M_MMAP_THRESHOLD, 256 * 1024 * 1024);
    ::mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
    // A page is megabytes: a wider pipe takes it in fewer turns (the default where refused).
    ::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);
    QCoreApplication app(argc, argv);

    const SharedPixels shared = mapSharedPixels();
    EngineCanvas canvas;
    warmUp(shared, canvas);
    std::unique_ptr<QPdfDocument> document;
    QByteArray payload;
    while (readFrame(&payload)) {
        using namespace PdfHelperProtocol;
        QByteArray answer;
        if (kindOf(payload) == Kind::Open) {
            const std::optional<OpenAsk> ask = parseOpenRequest(payload);
            if (!ask)
                return 1;
            document = std::make_unique<QPdfDocument>(nullptr);
            pagesRead.reset();
            if (!ask->password.isEmpty())
                document->setPassword(ask->password);
            OpenAnswer opened;
            opened.status = statusFor(document->load(ask->path), !ask->password.isEmpty());
            if (opened.opened()) {
                // A page's size makes the engine read the page and all it uses: asked for once per
                // book, by the helper whose answer lays the book out; the others render at once.
                const int pages = std::min(document->pageCount(), kMaxPages);
                opened.pages = pages;
                const int sized = ask->sizes == PageSizes::All     ? pages
                                  : ask->sizes == PageSizes::First ? std::min(pages, 1)
                                                                   : 0;
                opened.pageSizes.reserve(sized);
                pagesRead.read(*document, 0, sized, &opened.pageSizes);
                if (pages <= 0)
                    opened.status = OpenStatus::Damaged;
            }
            if (!opened.opened())
                document.reset();
            answer = openAnswer(opened);
            if (!writeAll(STDOUT_FILENO, answer.constData(), size_t(answer.size())))
                return 1;
        } else if (kindOf(payload) == Kind::Render) {
            const std::optional<RenderAsk> ask = parseRenderRequest(payload);
            if (!ask)
                return 1;
            const int w = ask->size.width(), h = ask->size.height();
            // Drawn straight into the part of the shared memory the application gave the page.
            const bool inShared = ask->sharedAt >= 0 && shared.data && ask->sharedAt <= shared.size &&
                                  qint64(w) * 4 * h <= shared.size - ask->sharedAt;
            QImage rendered;
            if (document && ask->page >= 0 && ask->page < document->pageCount()) {
                pagesRead.reach(*document, ask->page);
                if (inShared) {
                    // Drawn by the engine over white where the page goes: opaque, laid on white,
                    // with no pass over the page besides the white.
                    uchar *at = shared.data + ask->sharedAt;
                    std::memset(at, 0xff, size_t(w) * 4 * size_t(h));
                    if (canvas.renderOnto(*document, ask->page, ask->size, at, &rendered)) {
                        const QImage image(at, w, h, w * 4, QImage::Format_RGB32);
                        answer = sharedRenderAnswer(ask->id, ask->page, image, ask->sharedAt);
                        if (!writeAll(STDOUT_FILENO, answer.constData(), size_t(answer.size())))
                            return 1;
                        continue;
                    }
                } else {
                    rendered = canvas.render(*document, ask->page, ask->size);
                }
            }
            if (!rendered.isNull() && rendered.size() != ask->size)
                rendered = rendered.scaled(ask->size);
            QImage image = rendered.isNull() ? QImage()
                           : inShared ? QImage(shared.data + ask->sharedAt, w, h, w * 4, QImage::Format_RGB32)
                                      : QImage(ask->size, QImage::Format_RGB32);
            if (!image.isNull())
                flattenOntoWhite(rendered, image, &canvas);
            rendered = QImage();
            canvas.pageDone();
            if (inShared) {
                answer = sharedRenderAnswer(ask->id, ask->page, image, ask->sharedAt);
                if (!writeAll(STDOUT_FILENO, answer.constData(), size_t(answer.size())))
                    return 1;
                continue;
            }
            const QByteArray head = renderAnswerHead(ask->id, ask->page, image);
            if (!writeAll(STDOUT_FILENO, head.constData(), size_t(head.size())))
                return 1;
            if (!image.isNull() && !writeAll(STDOUT_FILENO, reinterpret_cast<const char *>(image.constBits()),
                                             size_t(image.sizeInBytes())))
                return 1;
        } else if (kindOf(payload) == Kind::Sizes) {
            const std::optional<SizesAsk> ask = parseSizesRequest(payload);
            if (!ask)
                return 1;
            SizesAnswer sizes;
            sizes.id = ask->id;
            sizes.first = ask->first;
            const int pages = document ? std::min(document->pageCount(), kMaxPages) : 0;
            if (ask->first < pages) {
                sizes.sizes.reserve(pages - ask->first);
                pagesRead.read(*document, ask->first, pages, &sizes.sizes);
            }
            answer = sizesAnswer(sizes);
            if (!writeAll(STDOUT_FILENO, answer.constData(), size_t(answer.size())))
                return 1;
        } else if (kindOf(payload) == Kind::Find) {
            const std::optional<FindAsk> ask = parseFindRequest(payload);
            if (!ask)
                return 1;
            FindAnswer found;
            found.id = ask->id;
            if (document) {
                // A search may go through every page.
                pagesRead.reach(*document, document->pageCount() - 1);
                found = PdfTextLookup::find(*document, *ask);
            }
            answer = findAnswer(found);
            if (!writeAll(STDOUT_FILENO, answer.constData(), size_t(answer.size())))
                return 1;
        } else if (kindOf(payload) == Kind::Select) {
            const std::optional<SelectAsk> ask = parseSelectRequest(payload);
            if (!ask)
                return 1;
            SelectAnswer selected;
            selected.id = ask->id;
            if (document) {
                pagesRead.reach(*document, std::max(ask->fromPage, ask->toPage));
                selected = PdfTextLookup::select(*document, *ask);
            }
            answer = selectAnswer(selected);
            if (!writeAll(STDOUT_FILENO, answer.constData(), size_t(answer.size())))
                return 1;
        } else if (kindOf(payload) == Kind::Bounds) {
            const std::optional<BoundsAsk> ask = parseBoundsRequest(payload);
            if (!ask)
                return 1;
            BoundsAnswer found;
            found.id = ask->id;
            found.ranges.resize(ask->ranges.size());
            if (document) {
                int last = 0;
                for (const TextRange &range : ask->ranges)
                    last = std::max(last, range.page);
                pagesRead.reach(*document, last);
                found = PdfTextLookup::bounds(*document, *ask);
            }
            answer = boundsAnswer(found);
            if (!writeAll(STDOUT_FILENO, answer.constData(), size_t(answer.size())))
                return 1;
        } else {
            return 1;
        }
    }
    return 0;
}
