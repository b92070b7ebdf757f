// ePub container and package files: the input read as both, its paths resolved inside a book folder.
#include "EpubPackage.h"
#include "FuzzSupport.h"

#include <QByteArray>
#include <QDir>

TQ_FUZZ_INITIALISE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray xml(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString book = fuzz::scratch() + QStringLiteral("/book");
    for (const QString &path : EpubPackage::rootFilePaths(xml).mid(0, 32))
        (void)EpubPackage::resolveInside(book, book, path);
    EpubPackage::ItemTable items;
    QStringList pages;
    EpubPackage::readPackage(xml, book + QStringLiteral("/OEBPS/content.opf"), book, items, pages);
    return 0;
}
