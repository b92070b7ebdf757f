// A small program LazyFfmpegTest starts in a fresh process, so that no earlier test has called
// FFmpeg yet. Linked like the program against media's FFmpeg target. Exits 0 when every check
// holds, else prints what failed and exits 1.
//   lazy_ffmpeg_probe first-call   no FFmpeg library is mapped before the first call, and it is after
//   lazy_ffmpeg_probe threads      many threads whose first calls meet all get the right answers

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/avutil.h>
#include <libavutil/mathematics.h>
#include <libavutil/rational.h>
}

#include <link.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace {

int failures = 0;

void check(bool ok, const std::string &what)
{
    if (!ok) {
        std::fprintf(stderr, "lazy_ffmpeg_probe: %s\n", what.c_str());
        ++failures;
    }
}

// The FFmpeg libraries (libav*, libsw*) mapped into this process, by file name.
std::vector<std::string> mappedFfmpeg()
{
    std::vector<std::string> found;
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data) {
            const char *name = info->dlpi_name ? std::strrchr(info->dlpi_name, '/') : nullptr;
            name = name ? name + 1 : info->dlpi_name;
            if (name && (std::strncmp(name, "libav", 5) == 0 || std::strncmp(name, "libsw", 5) == 0))
                static_cast<std::vector<std::string> *>(data)->push_back(name);
            return 0;
        },
        &found);
    return found;
}

bool mapped(const std::vector<std::string> &libraries, const char *prefix)
{
    for (const std::string &library : libraries) {
        if (library.rfind(prefix, 0) == 0)
            return true;
    }
    return false;
}

int firstCall()
{
    const std::vector<std::string> before = mappedFfmpeg();
    check(before.empty(), "mapped before the first call: " + (before.empty() ? "" : before.front()));
    check(avformat_version() == LIBAVFORMAT_VERSION_INT, "avformat_version() is not the headers'");
    const std::vector<std::string> after = mappedFfmpeg();
    check(mapped(after, "libavformat.so"), "libavformat not mapped after its first call");
    // avformat needs avutil, so the loader brings it along; avutil's own functions then resolve
    // in that same copy.
    check(mapped(after, "libavutil.so"), "libavutil not mapped after avformat's first call");
    check(avutil_version() == LIBAVUTIL_VERSION_INT, "avutil_version() is not the headers'");
    return failures == 0 ? 0 : 1;
}

// Each thread calls functions that take integers, structures in registers, a double and a
// variable argument list, all for the first time in the process and at once, with values of its
// own, and checks the answers.
int threads()
{
    constexpr int count = 16;
    std::latch start(count);
    std::atomic<int> wrong{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < count; ++t) {
        workers.emplace_back([&, t] {
            start.arrive_and_wait();
            const int64_t n = 1000 * (t + 1);
            if (av_rescale_q(n, AVRational{1, 1000}, AVRational{1, 90000}) != 90 * n)
                ++wrong;
            if (av_rescale_rnd(t + 1, 3, 2, AV_ROUND_UP) != (3 * (t + 1) + 1) / 2)
                ++wrong;
            const AVRational q = av_d2q(0.25 * (t + 1), 1000);
            if (q.num * 4 != q.den * (t + 1))
                ++wrong;
            if (av_gcd(6 * (t + 1), 4 * (t + 1)) != 2 * (t + 1))
                ++wrong;
            char text[64] = "";
            av_strlcatf(text, sizeof text, "%d/%.2f/%s/%lld", t, t + 0.5, "x", static_cast<long long>(n));
            char expected[64];
            std::snprintf(expected, sizeof expected, "%d/%.2f/%s/%lld", t, t + 0.5, "x",
                          static_cast<long long>(n));
            if (std::strcmp(text, expected) != 0)
                ++wrong;
            if (avformat_version() != LIBAVFORMAT_VERSION_INT)
                ++wrong;
        });
    }
    for (std::thread &worker : workers)
        worker.join();
    check(wrong == 0, std::to_string(wrong.load()) + " wrong answers");
    return failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string mode = argc == 2 ? argv[1] : "";
    if (mode == "first-call")
        return firstCall();
    if (mode == "threads")
        return threads();
    std::fprintf(stderr, "usage: lazy_ffmpeg_probe first-call|threads\n");
    return 2;
}
