#pragma once
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <functional>

class QImage;

// The note's side of adding photos: sizes of new photos on the paper, the names and files they
// are stored under in the working folder, and growing the text below a photo. The note page
// calls these; plain functions, main thread (they touch files).
namespace PhotoPlacement {

// A picked file clicked at x: scaled down so that its right edge stays within the paper width.
QSizeF sizeForAddedPhoto(const QSizeF &image, double x, double paperWidth);
// Dropped image data whose top left is wanted at `at`: full size and where it was dropped when it
// fits; moved left (not past x = 50) so that its right edge stays on the paper, and scaled down to
// the paper's width from x = 50 only when it is wider than that.
QRectF rectForDroppedPhoto(const QSizeF &image, const QPointF &at, double paperWidth);
// A side pane's snapshot: 50 + width within half the paper width.
QSizeF sizeForPaneSnapshot(const QSizeF &image, double paperWidth);

// The name part a picked file is stored under after its UUID: names below 24 units stay, longer
// ones keep their first 20 units (never half a surrogate pair), "." and the extension.
QString shortenedPhotoName(const QString &fileName);

// Copies a picked image file into the working folder as a fresh UUID plus its shortened name.
// The name stored in the record on success, with the image's size in *imageSize; empty with a
// reason when the file is no image or the copy fails (nothing is left behind then).
QString copyPickedPhoto(const QString &sourcePath, const QString &workingFolder, QString *errorText = nullptr,
                        QSize *imageSize = nullptr);
// Writes a dropped or captured image as a TIFF file named UUID + "Capture<time>.tiff" (time "%f"
// seconds, -1 = none), compressed without loss (a dropped PNG stays exact and small). A null image
// writes nothing.
QString writePhotoImage(const QImage &image, double timecode, const QString &workingFolder,
                        QString *errorText = nullptr);

// Adds blank lines (addSomeEndlines) while the text ends above `bottom`, at most
// MaximumEndlineRounds times, and stops as soon as a round does not make the text taller.
constexpr int MaximumEndlineRounds = 500;
int extendTextBelow(double bottom, const std::function<double()> &textHeight,
                    const std::function<void()> &addSomeEndlines);

} // namespace PhotoPlacement
