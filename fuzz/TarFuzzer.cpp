// Note archives: the property-list lookup without unpacking, then a full unpack. Whatever the
// archive says, nothing may land outside the destination folder.
#include "FuzzSupport.h"
#include "TarLibrary.h"

#include <QDir>
#include <cstdlib>

TQ_FUZZ_INITIALISE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString archive = fuzz::writeInput(data, size, "note.tar");
    QString name;
    (void)TarLibrary::extractXMLFileFromTARNamed(archive, &name);

    // The destination sits three levels down an otherwise empty tree, so that a member escaping by
    // "..", by an absolute path inside the scratch folder or through a link shows up beside it.
    const QString outer = fuzz::scratch() + "/untar";
    const QString destination = outer + "/a/b/destination";
    QDir().mkpath(destination);
    (void)TarLibrary::untarFileTo(archive, destination);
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
    return 0;
}
