// A photo brought into a note: a picked file checked and copied into the note's folder, and a
// dropped or pasted image decoded from its bytes, both with the reader's allocation limit. What
// decodes has a size; a refused file leaves nothing in the folder.
#include "FuzzSupport.h"
#include "Photo.h"
#include "PhotoPlacement.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <cstdlib>

TQ_FUZZ_INITIALISE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString folder = fuzz::scratch() + QStringLiteral("/note");
    QDir().mkpath(folder);
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    const QImage dropped = Photo::decodeImageData(bytes);
    if (!dropped.isNull() && (dropped.width() <= 0 || dropped.height() <= 0))
        std::abort();

    const QString picked = fuzz::writeInput(data, size, QStringLiteral("picked photo.jpg"));
    QSize imageSize;
    const QString name = PhotoPlacement::copyPickedPhoto(picked, folder, nullptr, &imageSize);
    const QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    if (name.isEmpty() ? !left.isEmpty() : (left != QStringList{name} || imageSize.isEmpty()))
        std::abort();
    if (!name.isEmpty()) {
        (void)PhotoPlacement::sizeForAddedPhoto(QSizeF(imageSize), 50, 612);
        QFile::remove(QDir(folder).filePath(name));
    }
    return 0;
}
