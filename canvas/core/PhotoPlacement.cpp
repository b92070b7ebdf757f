/*
 * Works out size and place for photos put on a page, stores their image files in the working
 * folder, and lengthens the text below a photo. The sizing functions are plain arithmetic that
 * keeps the proportions. The two file functions return a plain name that starts with a fresh UUID,
 * or an empty string with the reason in errorText.
 */
#include "PhotoPlacement.h"

#include <algorithm>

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

QSizeF sizeForAddedPhoto(const QSizeF &image, double x, double paperWidth)
{
    // An image 800 x 400 at x 50 on paper 650 wide is scaled by 600 / 800 to 600 x 300. The width
    // test prevents a division by zero; x must lie left of the paper's edge for a positive size.
    if (x + image.width() > paperWidth && image.width() > 0)
        return scaled(image, float((paperWidth - x) / image.width()));
    return image;
}

QRectF rectForDroppedPhoto(const QSizeF &image, const QPointF &at, double paperWidth)
{
    constexpr double kLeftmost = 50;
    const QSizeF size = sizeForAddedPhoto(image, kLeftmost, paperWidth);
    // On paper 650 wide, a photo 300 wide dropped at 500 moves left to 350, while one dropped at
    // 20 stays at 20. The sizing above assumes x 50, so a full-width photo still fits there.
    const double x = std::max(std::min(at.x(), paperWidth - size.width()), std::min(at.x(), kLeftmost));
    return QRectF(QPointF(x, at.y()), size);
}

QSizeF sizeForPaneSnapshot(const QSizeF &image, double paperWidth)
{
    if (50 + image.width() > paperWidth / 2 && image.width() > 0)
        return scaled(image, float(((paperWidth - 50) / 2) / image.width()));
    return image;
}

QString shortenedPhotoName(const QString &fileName)
{
    if (fileName.size() < 24)
        return fileName;
    // "holiday-by-the-seaside.jpeg" becomes "holiday-by-the-seasi.jpeg". One unit less is kept
    // where the cut would split a surrogate pair.
    qsizetype keep = 20;
    if (fileName.at(keep - 1).isHighSurrogate())
        --keep;
    const QString suffix = QFileInfo(fileName).suffix();
    return fileName.left(keep) + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
}

QString copyPickedPhoto(const QString &sourcePath, const QString &workingFolder, QString *errorText,
                        QSize *imageSize)
{
    QString why;
    // Decoded before copying, so a file that is no image never reaches the working folder. The
    // copy itself keeps the file's own bytes.
    const QImage image = Photo::decodeImageFile(sourcePath, &why);
    if (image.isNull()) {
        qCWarning(lcCanvas) << "picked file is no image" << sourcePath << why;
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
    if (imageSize)
        *imageSize = image.size();
    return name;
}

QString writePhotoImage(const QImage &image, double timecode, const QString &workingFolder,
                        QString *errorText)
{
    if (image.isNull()) {
        qCWarning(lcCanvas) << "no image to write into" << workingFolder;
        if (errorText)
            *errorText = QStringLiteral("There is no image to save.");
        return {};
    }
    const QString name = freshUuid() + QStringLiteral("Capture%1.tiff").arg(timecode, 0, 'f', 6);
    const QString path = QDir(workingFolder).filePath(name);
    QSaveFile file(path);
    QImageWriter writer(&file, "tiff");
    writer.setCompression(1); // LZW: lossless, a fraction of the raw size for drawn or flat pictures
    // The order matters: the data goes to a temporary file, and only commit() puts it under the
    // final name, so a failed write leaves no partial photo.
    if (!file.open(QIODevice::WriteOnly) || !writer.write(image) || !file.commit()) {
        // The writer reports UnknownError while it has not failed itself; the reason then comes
        // from the file.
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
    // With bottom 500, height 430 and 40 gained per call, the height goes to 470 and 510, and the
    // answer is 2. The round limit and the growth test end the loop when the text cannot reach the
    // bottom.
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
