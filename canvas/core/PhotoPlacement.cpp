#include "PhotoPlacement.h"

#include "CanvasLog.h"
#include "Photo.h"
#include "PhotoRecord.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QSaveFile>
#include <QUuid>

namespace PhotoPlacement {

namespace {

QSizeF scaled(const QSizeF &s, float f)
{
    return QSizeF(s.width() * f, s.height() * f);
}

QString freshUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

QSizeF fitIn400(const QSizeF &size)
{
    float f = 1.0f;
    if (size.width() > 400)
        f = float(400 / size.width());
    if (size.height() > 400 && float(400 / size.height()) <= f)
        f = float(400 / size.height());
    return scaled(size, f);
}

QSizeF sizeForAddedPhoto(const QSizeF &image, double x, double paperWidth, bool fit)
{
    QSizeF s = image;
    if (x + s.width() > paperWidth)
        s = scaled(s, float((paperWidth - x) / s.width()));
    return fit ? fitIn400(s) : s;
}

QSizeF sizeForDroppedPhoto(const QSizeF &image, double paperWidth, bool fit)
{
    QSizeF s = image;
    if (50 + s.width() > paperWidth)
        s = scaled(s, float((paperWidth - 50) / s.width()));
    return fit ? fitIn400(s) : s;
}

QSizeF sizeForPaneSnapshot(const QSizeF &image, double paperWidth)
{
    if (50 + image.width() > paperWidth / 2)
        return scaled(image, float(((paperWidth - 50) / 2) / image.width()));
    return image;
}

QRectF exclusionRectForPhoto(const QRectF &f, const QPointF &layerOrigin, const QPointF &textOrigin,
                             double textHeight)
{
    const double x = f.x() + (layerOrigin.x() - textOrigin.x()) - 10;
    const double y = (layerOrigin.y() - textOrigin.y()) + (textHeight - (f.y() + f.height())) - 10;
    return QRectF(x, y, f.width() + 20, f.height() + 10);
}

QString shortenedPhotoName(const QString &fileName)
{
    if (fileName.size() < 24)
        return fileName;
    qsizetype keep = 20;
    if (fileName.at(keep - 1).isHighSurrogate())
        --keep;
    const QString suffix = QFileInfo(fileName).suffix();
    return fileName.left(keep) + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
}

QString copyPickedPhoto(const QString &sourcePath, const QString &workingFolder, QString *errorText)
{
    QString why;
    if (Photo::decodeImageFile(sourcePath, &why).isNull()) {
        if (errorText)
            *errorText = why;
        return {};
    }
    const QString name = freshUuid() + shortenedPhotoName(QFileInfo(sourcePath).fileName());
    const QString target = QDir(workingFolder).filePath(name);
    QFile source(sourcePath);
    if (!source.copy(target)) {
        qCWarning(lcCanvas) << "photo copy failed" << sourcePath << target << source.errorString();
        if (errorText)
            *errorText = source.errorString();
        return {};
    }
    return name;
}

QString writePhotoData(const QByteArray &data, double timecode, const QString &workingFolder,
                       QString *errorText)
{
    const QImage image = Photo::decodeImageData(data, errorText);
    if (image.isNull())
        return {};
    const QString name = freshUuid() + QStringLiteral("Capture%1.tiff").arg(timecode, 0, 'f', 6);
    const QString path = QDir(workingFolder).filePath(name);
    QSaveFile file(path);
    QImageWriter writer(&file, "tiff");
    if (!file.open(QIODevice::WriteOnly) || !writer.write(image) || !file.commit()) {
        const QString why =
            writer.error() != QImageWriter::UnknownError ? writer.errorString() : file.errorString();
        qCWarning(lcCanvas) << "photo file not written" << path << why;
        if (errorText)
            *errorText = why;
        return {};
    }
    return name;
}

int extendTextBelow(double bottom, const std::function<double()> &textHeight,
                    const std::function<void()> &addSomeEndlines)
{
    int rounds = 0;
    double height = textHeight();
    while (bottom > height && rounds < MaximumEndlineRounds) {
        qCDebug(lcCanvas) << "Adding some endlines";
        addSomeEndlines();
        ++rounds;
        const double grown = textHeight();
        if (grown <= height) {
            qCWarning(lcCanvas) << "blank lines did not make the text taller; stopped after" << rounds;
            break;
        }
        height = grown;
    }
    return rounds;
}

} // namespace PhotoPlacement
