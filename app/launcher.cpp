// tonequill: starts the application, or hands its files to the one already running.
//
// A later launch of the whole application loads a few hundred libraries only to pass some names
// over a local socket and end; on a busy machine that alone took seconds. This small program does
// that hand-over by itself and replaces itself with the application (tonequill-app, next to it)
// whenever nobody takes the names, or whenever anything is not exactly as it expects: the
// application then does all of it again in its own way (taking the lock, retrying while another
// launch is starting, opening what it was given). So this program may only ever make a launch
// shorter, never different.
//
// It speaks the application's hand-over protocol: one UTF-8 line per item (an absolute path or an
// http/https address), an empty line to end, and the running instance answers "taken\n".
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

// As the application's own hand-over: at most this many items, each at most this many UTF-16
// units; anything larger is left to the application, which keeps what it may and says so.
constexpr std::size_t kMaximumItems = 64;
constexpr std::size_t kMaximumItemUnits = 4096;
// How long the running instance has to answer before the application takes over the launch.
constexpr int kAnswerTimeoutMs = 3000;
const std::string kTaken = "taken\n";
// How long a launch waits for another one that is becoming the application before it starts the
// application itself (which then finds the running one, or takes over from one that hangs).
constexpr int kTurnTimeoutMs = 20000;
// Names the launch lock's descriptor for the application.
constexpr const char *kLockVariable = "TONEQUILL_LAUNCH_LOCK_FD";

bool startsWithNoCase(const std::string &text, const char *prefix)
{
    return strncasecmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

// UTF-16 units of valid UTF-8, or -1 when it is not valid UTF-8.
long utf16Units(const std::string &text)
{
    long units = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        int length = 0;
        unsigned long codePoint = 0;
        if (byte < 0x80) {
            length = 1;
            codePoint = byte;
        } else if ((byte & 0xe0) == 0xc0) {
            length = 2;
            codePoint = byte & 0x1f;
        } else if ((byte & 0xf0) == 0xe0) {
            length = 3;
            codePoint = byte & 0x0f;
        } else if ((byte & 0xf8) == 0xf0) {
            length = 4;
            codePoint = byte & 0x07;
        } else {
            return -1;
        }
        if (i + std::size_t(length) > text.size())
            return -1;
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + std::size_t(k)]);
            if ((next & 0xc0) != 0x80)
                return -1;
            codePoint = (codePoint << 6) | (next & 0x3f);
        }
        static constexpr unsigned long kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (codePoint < kSmallest[length] || codePoint > 0x10ffff ||
            (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return -1;
        units += codePoint >= 0x10000 ? 2 : 1;
        i += std::size_t(length);
    }
    return units;
}

// The items the application would hand over for these arguments, or false when this program
// cannot be sure of them (a file: address, a name that is no valid UTF-8, too many).
bool handedOverItems(int argc, char **argv, std::vector<std::string> *items)
{
    std::string folder;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument.empty() || argument[0] == '-')
            continue;
        if (startsWithNoCase(argument, "file:"))
            return false;
        if (!startsWithNoCase(argument, "http://") && !startsWithNoCase(argument, "https://") &&
            argument[0] != '/') {
            if (folder.empty()) {
                char *current = getcwd(nullptr, 0);
                if (!current)
                    return false;
                folder = current;
                std::free(current);
            }
            argument = folder + (folder.back() == '/' ? "" : "/") + argument;
        }
        const long units = utf16Units(argument);
        if (units < 0 || std::size_t(units) > kMaximumItemUnits ||
            argument.find_first_of("\r\n") != std::string::npos)
            return false;
        items->push_back(argument);
        if (items->size() > kMaximumItems)
            return false;
    }
    return true;
}

// The application's single-instance folder: "tonequill-<user id>" in $XDG_RUNTIME_DIR, or in the
// temporary folder when that is unset.
std::string instanceFolder()
{
    struct stat info = {};
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string base;
    if (runtime && *runtime && ::stat(runtime, &info) == 0 && S_ISDIR(info.st_mode)) {
        base = runtime;
    } else {
        const char *temporary = std::getenv("TMPDIR");
        base = temporary && *temporary ? temporary : "/tmp";
    }
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return base + "/tonequill-" + std::to_string(::getuid());
}

long long nowMs()
{
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// True once the running instance has answered that it took the items.
bool handOver(const std::vector<std::string> &items)
{
    const std::string folder = instanceFolder();
    // Only a folder of this user that nobody else may enter, as the application makes it.
    struct stat info = {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
        (info.st_mode & 077) != 0)
        return false;
    const std::string socketPath = folder + "/socket";
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);

    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return false;
    bool taken = false;
    if (::connect(socket, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0) {
        std::string message;
        for (const std::string &item : items)
            message += item + '\n';
        message += '\n';
        const long long deadline = nowMs() + kAnswerTimeoutMs;
        std::size_t sent = 0;
        while (sent < message.size()) {
            const ssize_t written = ::send(socket, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                break;
            sent += std::size_t(written);
        }
        std::string answer;
        while (sent == message.size() && answer.size() < kTaken.size()) {
            const long long left = deadline - nowMs();
            if (left <= 0)
                break;
            pollfd wait = {socket, POLLIN, 0};
            const int ready = ::poll(&wait, 1, int(left));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                break;
            char bytes[8];
            const ssize_t got = ::recv(socket, bytes, kTaken.size() - answer.size(), 0);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            answer.append(bytes, std::size_t(got));
        }
        taken = answer == kTaken;
    }
    ::close(socket);
    return taken;
}

// The application beside this program (its real path, links followed).
std::string applicationPath()
{
    char self[PATH_MAX + 1];
    const ssize_t length = ::readlink("/proc/self/exe", self, PATH_MAX);
    if (length <= 0)
        return {};
    std::string path(self, std::size_t(length));
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    return path.substr(0, slash + 1) + "tonequill-app";
}

// Launches started together take turns: the first becomes the application while holding the
// launch lock, which the application lets go once it serves (or once it knows it will not); the
// others wait for it here, cheaply, and then hand over. Answers the lock's descriptor to pass on
// to the application, or -1 when this launch handed over (or the lock cannot be used).
int takeTurn(const std::vector<std::string> &items, bool *handedOver)
{
    *handedOver = false;
    const std::string folder = instanceFolder();
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return -1;
    const std::string lockPath = folder + "/launch";
    const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock < 0)
        return -1;
    const long long deadline = nowMs() + kTurnTimeoutMs;
    int pauseMs = 5;
    for (;;) {
        if (::flock(lock, LOCK_EX | LOCK_NB) == 0) {
            // Someone may have started serving between the last look and the lock.
            if (handOver(items)) {
                ::close(lock);
                *handedOver = true;
                return -1;
            }
            return lock;
        }
        if (errno != EWOULDBLOCK && errno != EINTR)
            break;
        // Another launch is becoming the application; it may already serve.
        if (handOver(items)) {
            ::close(lock);
            *handedOver = true;
            return -1;
        }
        if (nowMs() >= deadline)
            break;
        ::usleep(useconds_t(pauseMs) * 1000);
        pauseMs = pauseMs * 2 > 50 ? 50 : pauseMs * 2;
    }
    ::close(lock);
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> items;
    if (handedOverItems(argc, argv, &items)) {
        if (handOver(items))
            return 0;
        bool handedOver = false;
        const int lock = takeTurn(items, &handedOver);
        if (handedOver)
            return 0;
        if (lock >= 0) {
            // Kept across exec for the application, which closes it once it serves.
            const int flags = ::fcntl(lock, F_GETFD);
            if (flags >= 0 && ::fcntl(lock, F_SETFD, flags & ~FD_CLOEXEC) == 0)
                ::setenv(kLockVariable, std::to_string(lock).c_str(), 1);
        }
    }
    const std::string application = applicationPath();
    if (!application.empty())
        ::execv(application.c_str(), argv);
    std::fprintf(stderr, "tonequill: the application %s could not be started: %s\n",
                 application.empty() ? "tonequill-app" : application.c_str(), std::strerror(errno));
    return 127;
}
