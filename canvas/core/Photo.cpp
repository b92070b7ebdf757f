/*
 * Holds one photo's record, frame, crop and pixels, and turns its image file into the picture that
 * is shown. Loading a record stores the fields and empties the image cache; the first call of
 * originalImage(), img() or losslessSource() then reads the file through decode(), which also cuts
 * the crop. Later crops are cut again from the uncropped image kept in memory. Visible changes go
 * out through changed() as the manager's photoChanged signal, while restacking and crop editing
 * are handed to the manager, which keeps the list and the undo records.
 */
#include "Photo.h"

#include "CanvasLog.h"
#include "PhotoManager.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>

#include <cmath>

namespace {

// Largest decoded image, in megabytes; a larger (or lying) file is refused, not allocated.
constexpr int ImageAllocationLimitMB = 256;

QImage readWith(QImageReader &reader, const QString &what, QString *errorText)
{
    // A static setting of QImageReader: it holds for every reader in the process from here on, not
    // just this one.
    QImageReader::setAllocationLimit(ImageAllocationLimitMB);
    // Applies the orientation stored in the file, so sizes and crop fractions refer to the upright
    // picture.
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) {
        const QString why = reader.errorString();
        qCWarning(lcCanvas) << "photo image does not decode" << what << why;
        if (errorText)
            *errorText = why;
        return {};
    }
    return image;
}

// Formats whose files have already lost detail; a copy of their pixels may be compressed the
// same way again.
bool isLossyFormat(const QByteArray &format)
{
    const QByteArray f = format.toLower();
    return f == "jpeg" || f == "jpg" || f == "webp" || f == "heic" || f == "heif" || f == "avif";
}

} // namespace

Photo::Photo(PhotoManager *manager, const QString &workingFolder)
    : m_manager(manager), m_workingFolder(workingFolder)
{
}

void Photo::initWithRepresentation(const PhotoRecord &record)
{
    m_frame = QRectF(); // so that setFrame below always applies the minimum
    setFrame(record.rect);
    m_highlighted = false;
    m_filename = record.filename;
    m_timecode = record.timecode;
    m_utc = record.universalTimecode;
    m_absolutePosition = record.absolutePosition;
    m_originalImage = QImage();
    m_img = QImage();
    m_losslessSource = true;
    // The file is decoded when the image is first asked for (a view shows it, a print draws it):
    // a note may hold thousands of photos, most of them never on screen.
    m_decoded = false;
    if (!PhotoRecord::isPlainFileName(m_filename)) {
        qCWarning(lcCanvas) << "photo file name refused: not a plain name in the note folder" << m_filename;
        // Counts as decoded, so decode() returns at once and no path is ever built from this name;
        // the images stay null.
        m_decoded = true;
    }
    m_crop = QRectF();
    // For an accepted name m_decoded is still false here, so this stores the crop without touching
    // the file.
    setCrop(record.crop);
    m_editing = false;
    m_charIndex = record.hasAnchor ? record.anchorChar : 0;
    m_oldY = record.hasAnchor ? record.anchorYLoc : 0.0f;
    m_hasValidStoredLocation = record.hasAnchor;
}

PhotoRecord Photo::representation() const
{
    PhotoRecord r;
    r.filename = m_filename;
    r.rect = m_frame;
    r.absolutePosition = m_absolutePosition;
    r.timecode = m_timecode;
    r.hasAnchor = true;
    r.anchorChar = m_charIndex;
    r.anchorYLoc = m_oldY;
    r.crop = m_crop;
    r.universalTimecode = m_utc;
    return r;
}

void Photo::setFrame(const QRectF &frame)
{
    if (frame == m_frame)
        return;
    // The test above sees the requested frame, not the raised one: asking for 30 x 100 stores 48 x
    // 100, and asking for 30 x 100 again stores the same frame and signals once more.
    QRectF f = frame;
    if (f.width() < MinimumSide)
        f.setWidth(MinimumSide);
    if (f.height() < MinimumSide)
        f.setHeight(MinimumSide);
    m_frame = f;
    changed();
}

// Flips y and allows for the page offset. With a layer 1000 high, a frame at y 100 and 200 high
// gets 1000 - (100 + 200 + 22) = 678; pageFrameFromLayer() turns 678 back into 100.
QRectF Photo::layerFrame(double layerHeight) const
{
    return QRectF(m_frame.x(), layerHeight - (m_frame.y() + m_frame.height() + PageOffset), m_frame.width(),
                  m_frame.height());
}

QRectF Photo::pageFrameFromLayer(const QRectF &layer, double layerHeight)
{
    return QRectF(layer.x(), layerHeight - layer.y() - layer.height() - PageOffset, layer.width(),
                  layer.height());
}

void Photo::updateTime(double t)
{
    // Both times must be above zero, so the initial -1 is never lit. A photo at 12.0 is lit at
    // 12.9 but no longer at 13.0.
    const bool lit = t > 0 && m_timecode > 0 && std::abs(t - m_timecode) < 1.0;
    if (lit == m_highlighted)
        return;
    m_highlighted = lit;
    qCDebug(lcCanvas) << "Changed highlight status to" << lit;
    changed();
}

QRect Photo::cropPixelRect(const QRectF &c, const QSize &size)
{
    const double w = size.width(), h = size.height();
    // A crop of (0.25, 0, 0.5, 0.5) on 400 x 200 pixels gives x 100, y 200 - 0.5 * 200 = 100,
    // width 200, height 100. Rounding goes outwards to whole pixels, hence the intersection with
    // the image.
    const QRectF px(c.x() * w, h - (c.y() + c.height()) * h, c.width() * w, c.height() * h);
    return px.toAlignedRect().intersected(QRect(QPoint(0, 0), size));
}

void Photo::setCrop(const QRectF &crop)
{
    m_crop = crop;
    if (m_decoded)
        cutImage();
    changed();
}

void Photo::cutImage() const
{
    if (m_crop.width() <= 0 || m_crop.height() <= 0 || m_originalImage.isNull()) {
        // No image to cut when the file is missing: the crop is kept for writing back.
        m_img = m_originalImage;
    } else {
        const QRect cut = cropPixelRect(m_crop, m_originalImage.size());
        // A crop that lies wholly outside the picture shows the whole picture instead of nothing.
        m_img = cut.isEmpty() ? m_originalImage : m_originalImage.copy(cut);
    }
}

void Photo::decode() const
{
    if (m_decoded)
        return;
    // Set before the read, so a missing or broken file is tried once and not at every repaint.
    // Only initWithRepresentation() clears it.
    m_decoded = true;
    const QString path = QDir(m_workingFolder).filePath(m_filename);
    QImageReader reader(path);
    // Asked before the read: the reader knows the format it found only while its file is open.
    m_losslessSource = !isLossyFormat(reader.format());
    m_originalImage = readWith(reader, path, nullptr);
    cutImage();
}

const QImage &Photo::originalImage() const
{
    decode();
    return m_originalImage;
}

const QImage &Photo::img() const
{
    decode();
    return m_img;
}

bool Photo::losslessSource() const
{
    decode();
    return m_losslessSource;
}

QImage Photo::decodeImageFile(const QString &path, QString *errorText)
{
    QImageReader reader(path);
    return readWith(reader, path, errorText);
}

QImage Photo::decodeImageData(const QByteArray &data, QString *errorText)
{
    // Declared before the reader, which keeps only a pointer to it and so must be destroyed first.
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return readWith(reader, QStringLiteral("(data of %1 bytes)").arg(data.size()), errorText);
}

QString Photo::openableFilePath() const
{
    if (!PhotoRecord::isPlainFileName(m_filename))
        return {};
    const QString path = QDir(m_workingFolder).filePath(m_filename);
    QImageReader reader(path);
    // A quick look at the format, not a full decode: a damaged image may still pass.
    if (!reader.canRead()) {
        qCWarning(lcCanvas) << "not opening photo file: not an image" << path;
        return {};
    }
    return path;
}

bool Photo::exportPhotoTo(const QString &path, QString *errorText) const
{
    const auto fail = [&](const QString &why) {
        qCWarning(lcCanvas) << "photo export failed" << m_filename << path << why;
        if (errorText)
            *errorText = why;
        return false;
    };
    if (!PhotoRecord::isPlainFileName(m_filename))
        return fail(QStringLiteral("The photo's file name is not valid."));
    // The file itself is copied, so the crop is not applied to the export.
    QFile source(QDir(m_workingFolder).filePath(m_filename));
    if (QFileInfo::exists(path))
        return fail(QStringLiteral("A file already exists at the chosen place."));
    if (!source.copy(path))
        return fail(source.errorString());
    return true;
}

void Photo::moveForward()
{
    // The state is saved before the move, because undo needs the old list position. The restacking
    // calls need a manager; only changed() copes without one.
    m_manager->addUndo(this);
    m_manager->moveForward(this);
}

void Photo::moveBackward()
{
    m_manager->addUndo(this);
    m_manager->moveBackward(this);
}

void Photo::moveToFront()
{
    m_manager->addUndo(this);
    m_manager->moveToFront(this);
}

void Photo::moveToBack()
{
    m_manager->addUndo(this);
    m_manager->moveToBack(this);
}

void Photo::togglePositioning()
{
    m_absolutePosition = !m_absolutePosition;
    changed();
}

void Photo::editPhoto()
{
    // The result comes back later, through the manager's returnCrop(), which calls setCrop() on
    // this photo.
    m_manager->editPhotoWithCrop(this, m_crop);
}

void Photo::setEditing(bool on)
{
    if (on == m_editing)
        return;
    m_editing = on;
    changed();
}

void Photo::changed()
{
    if (m_manager)
        emit m_manager->photoChanged(this);
}
