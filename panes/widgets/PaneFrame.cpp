#include "PaneFrame.h"

#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QWidget>

#include "KVQNote.h"
#include "KVQNoteWindowInterface.h"
#include "MSearchField.h"
#include "MovableView.h"
#include "NotePane.h"
#include "UISegmentedControl.h"

namespace {

QIcon layoutIcon(bool sideBySide, bool chosen)
{
    return PaneFrame::drawnIcon([=](QPainter &p) {
        p.setBrush(chosen ? QColor(90, 140, 220) : QColor(230, 230, 230));
        if (sideBySide) {
            p.drawRect(QRectF(6, 8, 13, 24));
            p.drawRect(QRectF(21, 8, 13, 24));
        } else {
            p.drawRect(QRectF(6, 6, 28, 13));
            p.drawRect(QRectF(6, 21, 28, 13));
        }
    });
}

} // namespace

PaneFrame::PaneFrame(QWidget *pane, NotePane *notePane, KVQNote *note)
    : QObject(pane), m_notePane(notePane), m_note(note)
{
    m_strip = new MovableView(pane);
    m_strip->setAutoFillBackground(true);
    QPalette strip = m_strip->palette();
    strip.setColor(QPalette::Window, QColor(226, 226, 226));
    m_strip->setPalette(strip);

    m_directions = new UISegmentedControl({pane->style()->standardIcon(QStyle::SP_ArrowBack),
                                           pane->style()->standardIcon(QStyle::SP_ArrowForward)},
                                          {tr("Back one page"), tr("Forward one page")}, m_strip);
    // The halves act as push buttons.
    connect(m_directions, &UISegmentedControl::selectedSegmentChanged, this, [this](int segment) {
        if (segment == 1)
            emit forwardPressed();
        else if (segment == 0)
            emit backPressed();
        m_directions->setSelectedSegment(-1);
    });

    m_horizontal = new QToolButton(m_strip);
    m_horizontal->setAutoRaise(true);
    m_horizontal->setToolTip(tr("Side by side"));
    connect(m_horizontal, &QToolButton::clicked, this, [this] {
        m_notePane->horizontal();
        if (m_note && m_note->noteWindow())
            m_note->noteWindow()->horizontal();
    });
    m_vertical = new QToolButton(m_strip);
    m_vertical->setAutoRaise(true);
    m_vertical->setToolTip(tr("Stacked"));
    connect(m_vertical, &QToolButton::clicked, this, [this] {
        m_notePane->vertical();
        if (m_note && m_note->noteWindow())
            m_note->noteWindow()->vertical();
    });
    showLayout(true);

    m_search = new MSearchField(pane);
    m_search->setPlaceholderText(tr("Search"));
    m_search->setClearButtonEnabled(true);
    m_findNext = new QPushButton(QStringLiteral("Find Next"), pane);

    m_ticks.setInterval(kTickInterval);
    connect(&m_ticks, &QTimer::timeout, this, &PaneFrame::tick);
}

QWidget *PaneFrame::strip() const
{
    return m_strip;
}

void PaneFrame::showLayout(bool sideBySide)
{
    m_horizontal->setIcon(layoutIcon(true, sideBySide));
    m_vertical->setIcon(layoutIcon(false, !sideBySide));
}

void PaneFrame::setLayoutButtonsVisible(bool visible)
{
    m_horizontal->setVisible(visible);
    m_vertical->setVisible(visible);
}

void PaneFrame::layOutStripControls(int width)
{
    // Positions are measured from the strip's top (it is kToolSectionHeight high).
    m_directions->setGeometry(10, 5, 81, 30);
    m_horizontal->setGeometry(width - 60, 4, 30, 30);
    m_vertical->setGeometry(width - 30, 4, 30, 30);
}

void PaneFrame::startTicks()
{
    if (!m_ticks.isActive())
        m_ticks.start();
}

void PaneFrame::endTicks()
{
    m_ticks.stop();
}

QIcon PaneFrame::drawnIcon(const std::function<void(QPainter &)> &draw)
{
    QPixmap pixmap(40, 40);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(60, 60, 60), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    draw(p);
    return QIcon(pixmap);
}
