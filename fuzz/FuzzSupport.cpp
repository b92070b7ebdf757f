#include "FuzzSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>

namespace fuzz {
namespace {

struct State
{
    std::unique_ptr<QTemporaryDir> root;
    std::unique_ptr<QGuiApplication> app;
    int argc = 1;
    char name[16] = "tonequill-fuzz";
    char *argv[2] = {name, nullptr};
};

// Never destroyed: the application object cannot be torn down once Qt's own globals are gone at exit.
State &state()
{
    static State *s = new State;
    return *s;
}

void removeFolders()
{
    state().root->remove();
}

// Millions of inputs are rejected with a log line each; printing them would slow the run tenfold.
void dropMessage(QtMsgType, const QMessageLogContext &, const QString &) {}

} // namespace

void initialise(int *, char ***)
{
    State &s = state();
    if (s.app)
        return;
    // Memory-backed when there is such a folder: every input is written and read back as a file.
    const QFileInfo shm(QStringLiteral("/dev/shm"));
    const QString base = shm.isDir() && shm.isWritable() ? shm.filePath() : QDir::tempPath();
    s.root = std::make_unique<QTemporaryDir>(base + "/tonequill-fuzz-XXXXXX");
    if (!s.root->isValid())
        std::abort();
    const QString root = s.root->path();
    std::atexit(removeFolders);
    for (const char *sub : {"home", "data", "config", "cache", "runtime", "scratch"})
        QDir().mkpath(root + '/' + sub);
    // The readers under test never touch the user's own files or settings.
    qputenv("HOME", QFile::encodeName(root + "/home"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(root + "/data"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + "/config"));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(root + "/cache"));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(root + "/runtime"));
    QFile::setPermissions(root + "/runtime",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qEnvironmentVariableIsSet("TONEQUILL_FUZZ_LOG"))
        qInstallMessageHandler(dropMessage);
    s.app = std::make_unique<QGuiApplication>(s.argc, s.argv);
    QCoreApplication::setOrganizationName(QStringLiteral("TonequillFuzz"));
    QCoreApplication::setApplicationName(QStringLiteral("TonequillFuzz"));
}

QString scratch()
{
    return state().root->path() + "/scratch";
}

QString dataHome()
{
    return state().root->path() + "/data";
}

QString writeInput(const uint8_t *data, size_t size, const QString &name)
{
    const QString path = scratch() + '/' + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
        std::abort(); // the harness itself is broken: stop rather than fuzz nothing
    return path;
}

} // namespace fuzz
