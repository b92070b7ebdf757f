#pragma once
#include <QByteArray>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <functional>

// The note's side of adding photos: sizes of new photos on the paper, the names and files they
// are stored under in the working folder, the wrapping rectangles, and growing the text below a
// photo. The note window calls these; plain functions, main thread (they touch files).
namespace PhotoPlacement {

// A picked file clicked at x: scaled down so that its right edge stays within the paper width.
// fitIn400: the plain note's extra fit into 400 x 400.
QSizeF sizeForAddedPhoto(const QSizeF &image, double x, double paperWidth, bool fitIn400);
// Dropped image data, placed at x = 50: scaled so that 50 + width stays within the paper width.
QSizeF sizeForDroppedPhoto(const QSizeF &image, double paperWidth, bool fitIn400);
// A side pane's snapshot: 50 + width within half the paper width.
QSizeF sizeForPaneSnapshot(const QSizeF &image, double paperWidth);
// The 400 x 400 fit of the plain note.
QSizeF fitIn400(const QSizeF &size);

// The text's wrapping rectangle for a photo with layer frame (y up) in a layer at layerOrigin,
// over a text view at textOrigin of height textHeight: 10 points of margin left, right and
// above, none below.
QRectF exclusionRectForPhoto(const QRectF &layerFrame, const QPointF &layerOrigin, const QPointF &textOrigin,
                             double textHeight);

// The name part a picked file is stored under after its UUID: names below 24 units stay, longer
// ones keep their first 20 units (never half a surrogate pair), "." and the extension.
QString shortenedPhotoName(const QString &fileName);

// Copies a picked image file into the working folder as a fresh UUID plus its shortened name.
// The name stored in the record on success; empty with a reason when the file is no image or
// the copy fails (nothing is left behind then).
QString copyPickedPhoto(const QString &sourcePath, const QString &workingFolder,
                        QString *errorText = nullptr);
// Writes dropped or captured image data as a TIFF file named UUID + "Capture<time>.tiff"
// (time "%f" seconds, -1 = none). Data that does not decode as an image writes nothing.
QString writePhotoData(const QByteArray &data, double timecode, const QString &workingFolder,
                       QString *errorText = nullptr);

// Adds blank lines (addSomeEndlines) while the text ends above `bottom`, at most
// MaximumEndlineRounds times, and stops as soon as a round does not make the text taller.
constexpr int MaximumEndlineRounds = 500;
int extendTextBelow(double bottom, const std::function<double()> &textHeight,
                    const std::function<void()> &addSomeEndlines);

} // namespace PhotoPlacement
