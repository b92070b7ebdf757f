// Started by NotePrefetchTest: a fresh process that reads a note ahead before it makes its
// application object, as the program does, and waits for the reading to end first. Exits 0 when
// the application object was made in the thread Qt counts as its main one.
#include "NotePrefetch.h"

#include <QCoreApplication>
#include <QThread>
#include <atomic>

namespace {
std::atomic<bool> g_notMainThread = false;

void listen(QtMsgType, const QMessageLogContext &, const QString &message)
{
    if (message.contains(QLatin1String("not created in the main() thread")))
        g_notMainThread = true;
}
} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    qInstallMessageHandler(listen);
    const QString note = QString::fromLocal8Bit(argv[1]);
    NotePrefetch::start(note);
    NotePrefetch::take(note, QString()); // waits for the worker's reading to end
    QCoreApplication app(argc, argv);
    return !g_notMainThread && app.thread() == QThread::currentThread() ? 0 : 1;
}
