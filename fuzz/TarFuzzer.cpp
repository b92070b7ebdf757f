// Tar archives from outside: the shared walker on its own, then its three users (the property-list
// lookup of a note file, the cloud summary of a note file, a full unpack). Whatever the archive
// says, the walk moves forward and stays inside the file, and nothing lands outside the
// destination folder.
#include "CloudNoteMetadata.h"
#include "FuzzSupport.h"
#include "TarLibrary.h"
#include "TarReader.h"

#include <QDir>
#include <QFile>
#include <cstdlib>

TQ_FUZZ_INITIALISE

namespace {

void walk(const QString &archive)
{
    QFile file(archive);
    if (!file.open(QIODevice::ReadOnly))
        std::abort();
    const qint64 size = file.size();
    TarReader reader(file);
    TarReader::Member member;
    qint64 previous = -1;
    while (reader.next(&member) == TarReader::Step::Member) {
        // Every member's data lies inside the file, after the previous member's.
        if (reader.dataOffset() <= previous || member.size < 0 || reader.dataOffset() + member.size > size)
            std::abort();
        previous = reader.dataOffset();
        if (member.size <= 4096 && file.read(member.size).size() != member.size)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString archive = fuzz::writeInput(data, size, "note.tar");
    walk(archive);
    QString name;
    (void)TarLibrary::extractXMLFileFromTARNamed(archive, &name);
    (void)CloudNoteMetadata::loadEssentialMetadataFromNote(archive);

    // The destination sits three levels down an otherwise empty tree, so that a member escaping by
    // "..", by an absolute path inside the scratch folder or through a link shows up beside it.
    const QString outer = fuzz::scratch() + "/untar";
    const QString destination = outer + "/a/b/destination";
    const auto checkNothingEscaped = [&] {
        const QStringList expected[] = {{"note.tar", "untar"}, {"a"}, {"b"}, {"destination"}};
        QString level = fuzz::scratch();
        for (const QStringList &names : expected) {
            const QStringList found =
                QDir(level).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
            if (found != names) // a member escaped the destination
                std::abort();
            level += '/' + names.last();
        }
        QDir(outer).removeRecursively();
    };
    QDir().mkpath(destination);
    (void)TarLibrary::untarFileTo(archive, destination);
    checkNothingEscaped();
    // The same archive unpacked as a note opens: the recordings in a second step.
    QDir().mkpath(destination);
    QStringList deferred;
    if (TarLibrary::untarFileToDeferringRecordings(archive, destination, &deferred))
        (void)TarLibrary::untarRecordingsTo(archive, destination);
    checkNothingEscaped();
    return 0;
}
