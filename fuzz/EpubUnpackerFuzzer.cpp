// The ePub unpacker: a book (zip file) unpacked into a fresh folder under small caps. Whatever the
// book says, every file it leaves is a plain file inside that folder.
#include "EpubUnpacker.h"
#include "FuzzSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <cstdio>
#include <cstdlib>

TQ_FUZZ_INITIALISE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString book = fuzz::writeInput(data, size, QStringLiteral("book.epub"));
    const QString folder = fuzz::scratch() + QStringLiteral("/unpacked");
    QDir(folder).removeRecursively();
    EpubUnpacker::Limits limits;
    limits.maxEntries = 64;
    limits.maxEntrySize = 1 << 20;
    limits.maxTotalSize = 4 << 20;
    (void)EpubUnpacker::unpack(book, folder, limits);

    const QString root = QFileInfo(folder).canonicalFilePath();
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    qint64 total = 0;
    while (it.hasNext()) {
        const QFileInfo entry(it.next());
        const QString path = entry.canonicalFilePath();
        if (entry.isSymLink() || !path.startsWith(root + QLatin1Char('/')) ||
            !(entry.isFile() || entry.isDir())) {
            std::fprintf(stderr, "unpacked outside the folder or not a plain file: %s\n",
                         qPrintable(entry.filePath()));
            std::abort();
        }
        total += entry.isFile() ? entry.size() : 0;
    }
    if (total > limits.maxTotalSize)
        std::abort();
    QDir(folder).removeRecursively();
    return 0;
}
