/*
 * Lays out the crop panel by hand inside a dialog it creates, and passes the user's choices on to
 * the image view and the owner. setPhoto() opens a round by clearing m_ended; the first Done or
 * Cancel sets it, tells the owner and hides the window, and further answers return early until the
 * next setPhoto(). The selection is held by the image view, so setCrop(), crop() and clear() all
 * act on it there. The owner may be null, in which case the window just closes.
 */
#include "PhotoEditor.h"

#include "CanvasLog.h"
#include "MIKImageView.h"
#include "PhotoEditorOwner.h"

#include <QDialog>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
constexpr int PanelWidth = 800;
constexpr int PanelHeight = 700;
constexpr int ButtonRow = 49; // the strip under the image for Done, Cancel and Clear
} // namespace

PhotoEditor::PhotoEditor(QWidget *parentWindow)
    : QWidget(nullptr), m_window(new QDialog(parentWindow)), m_clipper(new QScrollArea(this)),
      m_imgView(new MIKImageView), m_zoomIn(new QPushButton(QStringLiteral("+"), this)),
      m_zoomOut(new QPushButton(QStringLiteral("-"), this)), m_done(new QPushButton(tr("Done"), this)),
      m_cancel(new QPushButton(tr("Cancel"), this)), m_clear(new QPushButton(tr("Clear"), this))
{
    m_window->setWindowModality(parentWindow ? Qt::WindowModal : Qt::ApplicationModal);
    auto *layout = new QVBoxLayout(m_window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(this);
    m_window->resize(PanelWidth, PanelHeight);
    resize(PanelWidth, PanelHeight);

    // The image view keeps its own size, so that it can grow past the scroll area when zoomed and
    // be scrolled.
    m_clipper->setWidgetResizable(false);
    m_clipper->setWidget(m_imgView);
    m_imgView->setEnclosing(m_clipper);
    QFont big = m_zoomIn->font();
    big.setPointSize(24);
    for (QPushButton *b : {m_zoomIn, m_zoomOut}) {
        b->setFont(big);
        b->setFixedSize(50, 50);
    }
    m_zoomOut->setEnabled(false);
    for (QPushButton *b : {m_done, m_cancel, m_clear})
        b->setFixedSize(92, 29);
    m_done->setDefault(true);

    connect(m_zoomIn, &QPushButton::clicked, this, &PhotoEditor::zoomIn);
    connect(m_zoomOut, &QPushButton::clicked, this, &PhotoEditor::zoomOut);
    connect(m_done, &QPushButton::clicked, this, &PhotoEditor::done);
    connect(m_cancel, &QPushButton::clicked, this, &PhotoEditor::cancel);
    connect(m_clear, &QPushButton::clicked, this, &PhotoEditor::clear);
    // The title bar's close button and Escape reject the window: the same as Cancel.
    connect(m_window, &QDialog::rejected, this, &PhotoEditor::cancel);
}

void PhotoEditor::resizeEvent(QResizeEvent *)
{
    // At 800 x 700 the scroll area gets 800 x 651, Done lands at x 698, y 661 and Cancel at x 596.
    // ButtonRow is the button height of 29 with 10 above and below.
    const int w = width(), h = height();
    m_clipper->setGeometry(0, 0, w, h - ButtonRow);
    m_zoomIn->move(m_clipper->width() - 50, 0);
    m_zoomOut->move(m_zoomIn->x(), 50);
    m_done->move(w - 92 - 10, h - 10 - 29);
    m_cancel->move(m_done->x() - 92 - 10, m_done->y());
    m_clear->move(10, m_done->y());
    m_zoomIn->raise();
    m_zoomOut->raise();
    // A resize leaves a zoomed-in view as the user set it.
    if (m_imgView->zoomLevel() == 0)
        m_imgView->reset();
}

void PhotoEditor::setPhoto(const QImage &image)
{
    qCDebug(lcCanvas) << "setting image to" << image.size();
    m_ended = false;
    m_imgView->setImage(image);
    m_imgView->reset();
    m_zoomOut->setEnabled(false);
}

void PhotoEditor::setCrop(const QRectF &crop)
{
    m_imgView->setSelectionRect(crop);
}

QRectF PhotoEditor::crop() const
{
    const QRectF r = m_imgView->selectionRect();
    qCDebug(lcCanvas) << "Returning the selection rect of" << r;
    return r;
}

void PhotoEditor::zoomIn()
{
    m_imgView->zoomIn();
    m_zoomOut->setEnabled(m_imgView->zoomLevel() >= 1);
}

void PhotoEditor::zoomOut()
{
    m_imgView->zoomOut();
    m_zoomOut->setEnabled(m_imgView->zoomLevel() >= 1);
}

void PhotoEditor::reset()
{
    m_zoomOut->setEnabled(false);
    m_imgView->reset();
}

void PhotoEditor::cancel()
{
    if (m_ended)
        return;
    // Set before the owner is called, so that an answer arriving again from that call returns at
    // once.
    m_ended = true;
    m_imgView->reset();
    if (m_owner)
        m_owner->cancelEditingPhoto();
    m_window->hide();
}

// Unlike cancel(), this leaves the image view alone, so the selection is still there for crop()
// while the owner handles the call.
void PhotoEditor::done()
{
    if (m_ended)
        return;
    m_ended = true;
    if (m_owner)
        m_owner->doneEditingPhoto();
    m_window->hide();
}

void PhotoEditor::clear()
{
    // The round stays open: an empty selection still needs Done or Cancel.
    m_imgView->setSelectionRect(QRectF());
}
