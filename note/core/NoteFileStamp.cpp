/*
 * Remembers a note file's absolute path, modification time and size, and later compares them with
 * the disk to see whether it changed. An empty stamp never reports a change. Before a save,
 * keepOtherVersion uses that comparison to copy a foreign version beside the note, so it has to
 * run before the target is overwritten.
 */
#include "NoteFileStamp.h"

#include "FileClaim.h"
#include "NoteLog.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

namespace {

// Numbered names tried for the kept copy.
constexpr int kMaxCopyNames = 1000;

} // namespace

NoteFileStamp NoteFileStamp::of(const QString &path)
{
    NoteFileStamp stamp;
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile())
        return stamp;
    stamp.m_path = info.absoluteFilePath();
    stamp.m_modified = info.lastModified();
    stamp.m_size = info.size();
    return stamp;
}

bool NoteFileStamp::changedOnDisk() const
{
    if (isEmpty())
        return false;
    const QFileInfo info(m_path);
    // A missing file counts as changed, which is why keepOtherVersion checks separately that there
    // is still a file to copy.
    return !info.isFile() || info.lastModified() != m_modified || info.size() != m_size;
}

QString NoteFileStamp::keepOtherVersion(const QString &target, bool *copyFailed) const
{
    if (copyFailed)
        *copyFailed = false;
    if (isEmpty() || QFileInfo(target).absoluteFilePath() != m_path || !QFileInfo(m_path).isFile() ||
        !changedOnDisk())
        return {};
    const QFileInfo item(m_path);
    const QString suffix = item.suffix().isEmpty() ? QString() : QLatin1Char('.') + item.suffix();
    // The parenthesis stays open so that a number can go inside it: "Plan (another version,
    // 2024-03-05 14.07).txt", then "Plan (another version, 2024-03-05 14.07 2).txt".
    const QString base = item.completeBaseName() + QStringLiteral(" (") +
                         QCoreApplication::translate("NoteFileStamp", "another version") +
                         QStringLiteral(", ") +
                         item.lastModified().toString(QStringLiteral("yyyy-MM-dd HH.mm"));
    // The copy is linked under its name only once complete and never over a file that took the
    // name meanwhile: the next number is tried then.
    QString copy;
    FileClaim::Result kept = FileClaim::Result::Taken;
    // Only Taken moves on to the next number, up to 999; any other failure ends the loop at once.
    for (int n = 1; n < kMaxCopyNames && kept == FileClaim::Result::Taken; ++n) {
        copy = item.absolutePath() + QLatin1Char('/') + base +
               (n == 1 ? QString() : QLatin1Char(' ') + QString::number(n)) + QLatin1Char(')') + suffix;
        kept = FileClaim::copyFile(m_path, copy);
    }
    if (kept != FileClaim::Result::Done) {
        qCWarning(lcNote) << "could not keep the version written elsewhere" << m_path << "as" << copy;
        if (copyFailed)
            *copyFailed = true;
        return {};
    }
    qCInfo(lcNote) << "kept the version written elsewhere as" << copy;
    return copy;
}
