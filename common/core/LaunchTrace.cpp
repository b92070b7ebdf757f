#include "LaunchTrace.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace {

// When the process started, in nanoseconds of CLOCK_BOOTTIME (the clock /proc counts its start
// in), or -1 when /proc does not say.
qint64 processStartNs()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The command name (field 2) may hold spaces and parentheses: count fields after its end.
    const qsizetype end = line.lastIndexOf(')');
    if (end < 0)
        return -1;
    const QList<QByteArray> fields = line.mid(end + 2).split(' ');
    // Field 22, the start time in clock ticks, is the 20th after the name.
    bool ok = false;
    const qint64 ticks = fields.value(19).toLongLong(&ok);
    const long perSecond = ::sysconf(_SC_CLK_TCK);
    if (!ok || perSecond <= 0)
        return -1;
    return ticks * (1000000000 / perSecond);
}

qint64 bootTimeNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

} // namespace

bool LaunchTrace::enabled()
{
    static const bool on = qEnvironmentVariableIsSet("TONEQUILL_LAUNCH_TRACE");
    return on;
}

void LaunchTrace::mark(const char *step)
{
    if (!enabled())
        return;
    static const qint64 start = processStartNs();
    const double ms = start < 0 ? -1.0 : double(bootTimeNs() - start) / 1e6;
    std::fprintf(stderr, "launch trace: %8.1f ms  %s\n", ms, step);
    std::fflush(stderr);
}
