/*
 * Compares conflict versions byte for byte and moves distinct ones to free names in their own
 * folder. keepAll removes duplicates and leaves versions marked machinePending where they are;
 * keepAnswered goes through the paths in m_awaitingNames and moves those no longer pending. Both
 * rename through keepAsCopy, whose empty result leaves a version out of the returned list.
 */
#include "ConflictCopies.h"

#include "ShellLog.h"
#include "iCloudManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <optional>

namespace {

// Whether two files hold the same bytes; false when either cannot be read.
bool sameContents(const QString &a, const QString &b)
{
    QFile first(a), second(b);
    if (first.size() != second.size() || !first.open(QIODevice::ReadOnly) ||
        !second.open(QIODevice::ReadOnly))
        return false;
    constexpr qint64 kChunk = 1 << 20;
    while (!first.atEnd()) {
        const QByteArray left = first.read(kChunk);
        // An empty read before the end means a read error; two failing reads would otherwise
        // compare equal.
        if (left.isEmpty() || left != second.read(kChunk))
            return false;
    }
    return second.atEnd();
}

} // namespace

QString ConflictCopies::keepAsCopy(const CloudBackend::ConflictVersion &version)
{
    const QFileInfo source(version.path);
    const QString titled = version.titledFileName();
    const QFileInfo named(titled);
    const QString suffix = named.suffix().isEmpty() ? QString() : QLatin1Char('.') + named.suffix();
    QString destination = source.dir().filePath(titled);
    // The number goes before the last suffix: with "a.b.txt" taken, "a.b 2.txt" is tried next, up
    // to "a.b 999.txt".
    for (int n = 2; QFileInfo::exists(destination) && n < 1000; ++n)
        destination = source.dir().filePath(named.completeBaseName() + QStringLiteral(" %1").arg(n) + suffix);
    if (QFileInfo::exists(destination) ||
        !iCloudManager::theManager().coordinateMovingFolderFromTo(version.path, destination)) {
        qCWarning(lcShell) << "the other machine's version could not be kept as a copy" << version.path;
        return {};
    }
    qCInfo(lcShell) << "kept the other machine's version as" << destination;
    return destination;
}

QStringList ConflictCopies::keepAll(const QString &itemPath,
                                    const QList<CloudBackend::ConflictVersion> &versions)
{
    QStringList kept;
    for (const CloudBackend::ConflictVersion &version : versions) {
        QString same;
        // A version whose move failed is not in kept, so a later duplicate of it is still moved,
        // not removed.
        for (const QString &earlier : QStringList{itemPath} + kept)
            if (same.isEmpty() && sameContents(version.path, earlier))
                same = earlier;
        if (!same.isEmpty()) {
            qCInfo(lcShell) << "the other machine's version is the same as" << same << "; removed"
                            << version.path;
            iCloudManager::theManager().removeItemAtPath(version.path);
            continue;
        }
        // Listed under its present name, so later versions with the same bytes are removed against
        // it.
        if (version.machinePending) {
            kept << version.path;
            continue;
        }
        const QString copy = keepAsCopy(version);
        if (!copy.isEmpty())
            kept << copy;
    }
    return kept;
}

QStringList ConflictCopies::keepAnswered()
{
    QStringList kept;
    // Iterates over a copy because the loop removes from the member set.
    const QSet<QString> waiting = m_awaitingNames;
    for (const QString &path : waiting) {
        const std::optional<CloudBackend::ConflictVersion> version =
            QFileInfo::exists(path) ? CloudBackend::current().conflictVersionAtPath(path) : std::nullopt;
        if (version && version->machinePending)
            continue;
        // Dropped before the move, so a failed move is not retried from this set.
        m_awaitingNames.remove(path);
        if (!version)
            continue;
        const QString copy = keepAsCopy(*version);
        if (!copy.isEmpty())
            kept << copy;
    }
    return kept;
}
