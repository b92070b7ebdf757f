#pragma once
#include "PhotoRecord.h"
#include <QImage>
#include <QRectF>
#include <QString>

class PhotoManager;

// One photo of a note page: its record, decoded image, crop, lock, playback lighting and text
// anchor. Owned by its PhotoManager; the photo layer's view draws it. Main thread.
//
// frame() is in page coordinates (y down from the page origin, 22 points below the photo
// layer's top edge), so a photo keeps its distance from the layer's top when the layer grows.
class Photo
{
public:
    // Smallest side a frame is given; smaller requests are raised to it.
    static constexpr double MinimumSide = 48.0;
    // Distance from the photo layer's top edge to the page origin.
    static constexpr double PageOffset = 22.0;

    Photo(PhotoManager *manager, const QString &workingFolder);

    // Reads the record. The image file in the working folder is decoded when the image is first
    // asked for; a missing or undecodable file leaves the photo without an image, and it keeps its
    // record all the same.
    void initWithRepresentation(const PhotoRecord &record);
    PhotoRecord representation() const;

    QRectF frame() const { return m_frame; }
    // Ignores a frame equal to the current one; raises each side below 48 to 48.
    void setFrame(const QRectF &frame);
    // Frame in the photo layer's own orientation (y up from its bottom edge), layer height H.
    QRectF layerFrame(double layerHeight) const;
    static QRectF pageFrameFromLayer(const QRectF &layer, double layerHeight);

    // Playback lighting: lit while t is within one second of the photo's own time.
    void updateTime(double t);
    bool highlighted() const { return m_highlighted; }

    // Crop in image fractions (y up from the bottom). Always cut from the uncropped image.
    void setCrop(const QRectF &crop);
    QRectF crop() const { return m_crop; }
    // Pixel rectangle (rows counted from the top) that a crop cuts from an image of the size.
    static QRect cropPixelRect(const QRectF &crop, const QSize &imageSize);

    const QImage &originalImage() const;
    // What is shown: the cut image, or the uncropped one, or a null image without a file.
    const QImage &img() const;
    // Whether the image file keeps every pixel exactly (PNG, TIFF, BMP, …, not JPEG): a printed or
    // exported copy of such a photo must not be compressed with loss.
    bool losslessSource() const;

    // Decodes an image file with the process-wide allocation limit; a null image on failure.
    static QImage decodeImageFile(const QString &path, QString *errorText = nullptr);
    static QImage decodeImageData(const QByteArray &data, QString *errorText = nullptr);

    // Full path of the image file for the default application; empty when the name is not a
    // plain name or the file is not an image.
    QString openableFilePath() const;
    // Copies the image file to `path`. False with a reason when it fails (an existing file
    // included).
    bool exportPhotoTo(const QString &path, QString *errorText = nullptr) const;

    // The context menu's restacking: undo step first, then the manager restacks.
    void moveForward();
    void moveBackward();
    void moveToFront();
    void moveToBack();
    void togglePositioning();
    // Asks the manager to crop this photo, starting from its current crop.
    void editPhoto();

    QString filename() const { return m_filename; }
    double timecode() const { return m_timecode; }
    void setTimecode(double t) { m_timecode = t; }
    const std::optional<UniversalTimecode> &utc() const { return m_utc; }
    void setUtc(const std::optional<UniversalTimecode> &utc) { m_utc = utc; }
    bool absolutePosition() const { return m_absolutePosition; }
    void setAbsolutePosition(bool on) { m_absolutePosition = on; }
    bool editing() const { return m_editing; }
    void setEditing(bool on);

    // Text anchor: character index and that character's bottom y when recorded.
    qint32 charIndex() const { return m_charIndex; }
    void setCharIndex(qint32 i) { m_charIndex = i; }
    float oldY() const { return m_oldY; }
    void setOldY(float y) { m_oldY = y; }
    bool hasValidStoredLocation() const { return m_hasValidStoredLocation; }
    void setHasValidStoredLocation(bool on) { m_hasValidStoredLocation = on; }

private:
    void changed();
    // Reads the image file once; the images below are a cache of it and of the crop.
    void decode() const;
    void cutImage() const;

    PhotoManager *m_manager; // the owner
    QString m_workingFolder;
    QRectF m_frame;
    mutable QImage m_originalImage;
    mutable QImage m_img;
    QString m_filename;
    mutable bool m_losslessSource = true;
    mutable bool m_decoded = true;
    double m_timecode = -1.0;
    std::optional<UniversalTimecode> m_utc;
    bool m_absolutePosition = false;
    bool m_highlighted = false;
    bool m_editing = false;
    qint32 m_charIndex = 0;
    float m_oldY = 0.0f;
    bool m_hasValidStoredLocation = false;
    QRectF m_crop;
};
