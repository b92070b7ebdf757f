#pragma once
#include <QImage>
#include <QRectF>
#include <QWidget>

class MIKImageView;
class PhotoEditorOwner;
class QDialog;
class QPushButton;
class QScrollArea;

// The crop editor: a panel of 800 x 700 with a zoomable view of the uncropped photo, on which the
// user drags the crop, in a window-modal window of its own. The panel is the child of that
// window, and the window of the note window: the note keeps a QPointer to the editor of the
// current crop. Closing the window by its title bar (or Escape) acts as Cancel. Main thread.
class PhotoEditor : public QWidget
{
    Q_OBJECT
public:
    // The window is modal to `parentWindow` (the note window); null makes it application-modal.
    explicit PhotoEditor(QWidget *parentWindow = nullptr);

    void setOwner(PhotoEditorOwner *owner) { m_owner = owner; }
    PhotoEditorOwner *owner() const { return m_owner; }
    QDialog *window() const { return m_window; }
    MIKImageView *imgView() const { return m_imgView; }

    void setPhoto(const QImage &image);
    // Preselects a crop (image fractions, y up from the bottom).
    void setCrop(const QRectF &crop);
    // The selection as it stands; Done hands it to the photo list, which normalises it.
    QRectF crop() const;

    void zoomIn();
    void zoomOut();
    void reset();
    void cancel();
    void done();
    void clear();

    QPushButton *zoomOutButton() const { return m_zoomOut; }
    QPushButton *doneButton() const { return m_done; }
    QPushButton *cancelButton() const { return m_cancel; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    PhotoEditorOwner *m_owner = nullptr;
    QDialog *m_window;
    QScrollArea *m_clipper;
    MIKImageView *m_imgView;
    QPushButton *m_zoomIn;
    QPushButton *m_zoomOut;
    QPushButton *m_done;
    QPushButton *m_cancel;
    QPushButton *m_clear;
    bool m_ended = false; // Done or Cancel already answered for this photo
};
