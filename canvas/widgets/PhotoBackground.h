#pragma once
#include <QHash>
#include <QWidget>

class Photo;
class PhotoManager;
class PhotoView;

// The transparent layer of a note page that holds one PhotoView per photo of its PhotoManager,
// stacked in the manager's list order; in photo mode a click on it adds a photo there. Owned by
// the note page. Main thread.
class PhotoBackground : public QWidget
{
    Q_OBJECT
public:
    PhotoBackground(PhotoManager *manager, QWidget *parent = nullptr);

    void setEditing(bool on);
    bool editing() const { return m_editing; }
    PhotoView *viewFor(Photo *photo) const { return m_views.value(photo); }
    // The photos the layer shows (printing and the PDF export draw them from their images).
    PhotoManager *manager() const { return m_manager; }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void applyOrder();

    PhotoManager *m_manager;
    QHash<Photo *, PhotoView *> m_views;
    bool m_editing = false;
};
