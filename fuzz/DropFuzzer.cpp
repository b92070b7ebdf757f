// What a drag carries, from a file manager or from a web page (which sets its own drag data): the
// input as plain text and as a URL list, read the way a drop on a subject's timeline, on its row
// in the subject list and on a web pane reads it, then imported into a subject. Every answer comes
// at once (libFuzzer's -timeout makes a walk that never ends a finding), each name made for a
// copy keeps the promises of cleanedName, and whatever the import makes lies inside the subject.
// The machine's own files are never copied: a full path to something that exists is only looked at.
#include "ClassList.h"
#include "FuzzSupport.h"
#include "TimelineDropImport.h"
#include "WebAddress.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <QRegularExpression>
#include <cstdlib>

TQ_FUZZ_INITIALISE

namespace {

void checkName(const QString &cleaned)
{
    static const QRegularExpression forbidden(QStringLiteral("[/\\\\\\x00-\\x1f\\x7f]|%2[fF]|%5[cC]"));
    if (cleaned.isEmpty() || cleaned.contains(forbidden) || cleaned.contains(QLatin1String("..")) ||
        cleaned.front() == QLatin1Char('.') || cleaned.front().isSpace() || cleaned.toUtf8().size() > 200 ||
        QString::fromUtf8(cleaned.toUtf8()) != cleaned)
        std::abort();
}

void look(const QUrl &url, const QString &subject)
{
    (void)TimelineDropImport::isWebAddress(url);
    (void)ClassList::isSubjectURL(url);
    (void)WebAddress::decide(url, WebAddress::Origin::Dropped);
    if (url.isLocalFile()) {
        const QString path = url.toLocalFile();
        (void)TimelineDropImport::isFromSubjectOrContainer(path);
        checkName(TimelineDropImport::cleanedName(QFileInfo(path).fileName()));
        const QString clean = QDir::cleanPath(path);
        if (clean.startsWith(QLatin1Char('/')) && (QFileInfo::exists(clean) || QFileInfo(clean).isSymLink()))
            return;
    }
    const DropImportResult result = TimelineDropImport(subject).importURL(url);
    if (!result.itemPath.isEmpty() && QFileInfo(result.itemPath).absolutePath() != subject)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString subject = fuzz::scratch() + QStringLiteral("/Biology.syllabind");
    QDir().mkpath(subject);
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString text = QString::fromUtf8(bytes);

    // The text itself as a dragged path and as a file's name.
    (void)TimelineDropImport::isFromSubjectOrContainer(text);
    checkName(TimelineDropImport::cleanedName(text));

    QMimeData asText;
    asText.setText(text);
    QMimeData asList;
    asList.setData(QStringLiteral("text/uri-list"), bytes);
    int looked = 0;
    for (const QMimeData *mime : {&asText, &asList}) {
        const QList<QUrl> urls = TimelineDropImport::droppedURLs(mime);
        (void)ClassList::validateDrop(urls, false);
        (void)ClassList::validateDrop(urls, true);
        for (const QUrl &url : urls) {
            if (looked++ == 8)
                break;
            look(url, subject);
        }
    }
    QDir(subject).removeRecursively();
    return 0;
}
