/*
 * Shows one photo as a widget and turns mouse and menu input into changes of that photo. Geometry
 * flows one way: a drag writes the photo's frame, and syncGeometry() copies the frame back to the
 * widget. A press picks the kind of drag and records the undo state, moves apply it step by step,
 * and the release either runs a corner's command or reports the final frame to the owner. Deletion
 * goes through the manager, after a delay, because it takes this view with it.
 */
#include "PhotoView.h"

#include "CanvasLog.h"
#include "Photo.h"
#include "PhotoManager.h"
#include "PhotoOwner.h"
#include "UserDefaults.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

PhotoView::PhotoView(Photo *photo, PhotoManager *manager, QWidget *parent)
    : QWidget(parent), m_photo(photo), m_manager(manager)
{
    syncGeometry();
}

void PhotoView::syncGeometry()
{
    // The frame is in page coordinates; the layer's start PageOffset higher, so the offset is
    // added here and must match the one PhotoBackground uses to decide which photos need views.
    const QRectF f = m_photo->frame();
    setGeometry(QRectF(f.x(), f.y() + Photo::PageOffset, f.width(), f.height()).toRect());
    setWindowOpacity(m_photo->editing() ? 0.8 : 1.0);
    setCursor(m_photo->editing() ? Qt::OpenHandCursor : Qt::ArrowCursor);
}

void PhotoView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (m_photo->editing())
        painter.setOpacity(0.8);
    if (!m_photo->img().isNull())
        painter.drawImage(rect(), m_photo->img()); // stretched to the frame
    painter.setOpacity(1.0);
    if (m_photo->highlighted()) {
        // The pen is 4 wide and centred on its path, so the rectangle is inset by 2 to keep the
        // whole stroke inside the widget.
        painter.setPen(QPen(QColor(0, 0, 255), 4));
        painter.drawRect(QRectF(rect()).adjusted(2, 2, -2, -2));
    }
    if (!m_photo->editing())
        return;
    // Handles: delete top right, resize top left and bottom right, lock bottom left.
    const int s = HandleSize, w = width(), h = height();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 2));
    painter.setBrush(QColor(0, 0, 0, 160));
    const QRect del(w - s, 0, s, s), tl(0, 0, s, s), br(w - s, h - s, s, s), lock(0, h - s, s, s);
    for (const QRect &r : {del, tl, br, lock})
        painter.drawEllipse(r.adjusted(2, 2, -2, -2));
    painter.drawLine(del.topLeft() + QPoint(8, 8), del.bottomRight() - QPoint(8, 8));
    painter.drawLine(del.topRight() + QPoint(-8, 8), del.bottomLeft() + QPoint(8, -8));
    for (const QRect &r : {tl, br})
        painter.drawLine(r.topLeft() + QPoint(7, 7), r.bottomRight() - QPoint(7, 7));
    painter.drawRect(lock.adjusted(8, 11, -8, -6));
    // The shackle of the lock is a half circle (Qt counts angles in sixteenths of a degree). It is
    // drawn wider, past the lock's body, while the photo still moves with the text.
    if (!m_photo->absolutePosition())
        painter.drawArc(lock.adjusted(9, 5, -5, -11), 0, 180 * 16);
    else
        painter.drawArc(lock.adjusted(9, 5, -9, -11), 0, 180 * 16);
}

void PhotoView::mouseDoubleClickEvent(QMouseEvent *)
{
    // Only an image file goes to the default application; no undo step.
    const QString path = m_photo->openableFilePath();
    if (!path.isEmpty())
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void PhotoView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_lastPoint = event->globalPosition();
    const QPointF p = event->position();
    // Both flags stay false for a press outside the two resize corners, and the moves that follow
    // then shift the whole photo. They are cleared at each left press, since a release does not
    // clear them.
    m_resizingImage = m_resizingImage2 = false;
    if (p.y() > height() - HandleSize && p.x() > width() - HandleSize)
        m_resizingImage = true;
    else if (p.x() < HandleSize && p.y() < HandleSize)
        m_resizingImage2 = true;
    m_manager->addUndo(m_photo); // the state before the change
}

void PhotoView::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    // Global positions are compared because the view itself moves with the photo, which would
    // shift local coordinates under a still pointer.
    const QPointF cur = event->globalPosition();
    // Screen y grows downward; the page frame's y does too.
    const double dx = float(cur.x() - m_lastPoint.x());
    const double dy = float(cur.y() - m_lastPoint.y());
    // For a frame at (100, 100) of 200 x 150 and a step of (10, 5), the bottom right handle gives
    // (100, 100) with 210 x 155. The top left handle gives (110, 105) with 190 x 145, so the right
    // edge stays at 300 and the bottom at 250.
    const QRectF f = m_photo->frame();
    QRectF n;
    if (m_resizingImage) // the top edge stays
        n = QRectF(f.x(), f.y(), f.width() + dx, f.height() + dy);
    else if (m_resizingImage2) // the bottom edge stays
        n = QRectF(f.x() + dx, f.y() + dy, f.width() - dx, f.height() - dy);
    else
        n = f.translated(cur.x() - m_lastPoint.x(), cur.y() - m_lastPoint.y());
    // A step that would leave 10 or less in either direction is refused and m_lastPoint stays put,
    // so the travel adds up. From a width of 15, a pull of -10 is refused; once the pointer is
    // back at -4 the width becomes 11, and the edge is under the pointer again.
    if (n.width() > 10 && n.height() > 10) {
        m_photo->setFrame(n);
        m_lastPoint = cur;
    } else if (f.width() < 10 || f.height() < 10) {
        m_photo->setFrame(n);
    }
    if (m_manager->owner())
        m_manager->owner()->photoMoved();
}

void PhotoView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_lastPoint = event->globalPosition();
    const QPointF p = event->position();
    // The corner is judged by where the button is released. A delete or lock click returns before
    // the owner hears of a move.
    if (m_photo->editing() && p.x() > width() - HandleSize && p.y() < HandleSize) {
        confirmDelete();
        return;
    }
    if (m_photo->editing() && p.x() < HandleSize && p.y() > height() - HandleSize) {
        toggleLockFromHandle();
        return;
    }
    if (PhotoOwner *owner = m_manager->owner()) {
        owner->optionalRevert();
        owner->photoMovedTo(m_photo->frame());
    }
}

void PhotoView::confirmDelete()
{
    QMessageBox box(QMessageBox::Question, QString(), tr("Are you sure you want to delete this image?"),
                    QMessageBox::NoButton, this);
    QPushButton *cancel = box.addButton(tr("Cancel"), QMessageBox::RejectRole);
    QPushButton *del = box.addButton(tr("Delete"), QMessageBox::DestructiveRole);
    // Cancel is the default button, so Return does not delete.
    box.setDefaultButton(cancel);
    box.exec();
    if (box.clickedButton() != static_cast<QAbstractButton *>(del))
        return;
    // Deleted after the alert has gone: the deletion destroys this view.
    QPointer<PhotoManager> manager(m_manager);
    Photo *photo = m_photo;
    // The lambda captures neither this view nor its members, so it can run after the view has
    // gone. With the manager as context, the timer's call is dropped if the manager is destroyed
    // first.
    QTimer::singleShot(100, m_manager, [manager, photo] {
        if (manager)
            manager->deletePhoto(photo);
    });
}

void PhotoView::toggleLockFromHandle()
{
    m_photo->togglePositioning();
    UserDefaults &defaults = UserDefaults::standard();
    const QString key = QStringLiteral("absolutePositionIntro");
    if (defaults.contains(key))
        return;
    // Recorded before the box opens. The test above asks only whether the key exists, so the
    // stored version does not bring the message back after an update.
    defaults.setObjectForKey(QCoreApplication::applicationVersion(), key);
    defaults.synchronize();
    QMessageBox::information(this, QString(),
                             tr("When a photo's position is locked, it will not automatically move down when "
                                "text is added above it."));
}

void PhotoView::exportPhoto()
{
    // A file named a.jpg gives the filter *.jpg and the suggested name photo.jpg; without a suffix
    // there is no filter and the name is photo.
    const QString suffix = QFileInfo(m_photo->filename()).suffix();
    const QString filter = suffix.isEmpty() ? QString() : QStringLiteral("*.%1").arg(suffix);
    const QString path = QFileDialog::getSaveFileName(
        this, QString(), suffix.isEmpty() ? QStringLiteral("photo") : QStringLiteral("photo.") + suffix,
        filter);
    if (path.isEmpty())
        return;
    QString why;
    if (!m_photo->exportPhotoTo(path, &why))
        QMessageBox::warning(this, QString(),
                             tr("The photo could not be exported.") + QLatin1Char('\n') + why);
}

void PhotoView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    menu.addAction(QStringLiteral("Move Forward"), this, [this] { m_photo->moveForward(); });
    menu.addAction(QStringLiteral("Move Backward"), this, [this] { m_photo->moveBackward(); });
    menu.addAction(QStringLiteral("Move to Front"), this, [this] { m_photo->moveToFront(); });
    menu.addAction(QStringLiteral("Move to Back"), this, [this] { m_photo->moveToBack(); });
    menu.addAction(m_photo->absolutePosition() ? QStringLiteral("Use Relative Positioning")
                                               : QStringLiteral("Use Absolute Positioning"),
                   this, [this] { m_photo->togglePositioning(); });
    menu.addAction(QStringLiteral("Export"), this, [this] { exportPhoto(); });
    menu.addAction(QStringLiteral("Crop"), this, [this] { m_photo->editPhoto(); });
    menu.exec(event->globalPos());
}
