#include "FakePDFView.h"

#include "KVQNote.h"
#include "NotePanes.h"
#include "PageCounter.h"
#include "PanesLog.h"
#include "UISegmentedControl.h"

#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QResizeEvent>
#include <QToolButton>
#include <algorithm>

namespace {

// A subview's frame in the pane's own coordinates, origin at the lower left, as laid out for the
// size the pane was made with.
struct Frame
{
    double x, y, width, height;
};

// The frame on a pane of the given height in widget coordinates (origin at the top left).
QRect toWidget(const Frame &f, int paneHeight)
{
    return QRect(int(f.x), int(paneHeight - f.y - f.height), int(f.width), int(f.height));
}

// The back and forward glyphs: a minus and a plus in the palette's button text colour.
QIcon stepGlyph(bool plus, const QColor &ink)
{
    constexpr int side = 32;
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(ink, 4, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(7, side / 2.0), QPointF(side - 7, side / 2.0));
    if (plus)
        painter.drawLine(QPointF(side / 2.0, 7), QPointF(side / 2.0, side - 7));
    painter.end();
    return QIcon(pixmap);
}

// The labels' font: 14 units high, in the strip's own units (one unit a pixel), so "Source:" fits
// its 60-unit label whatever the screen's resolution.
QFont labelFont(const QFont &base)
{
    QFont font = base;
    font.setPixelSize(14);
    return font;
}

} // namespace

FakePDFView::FakePDFView(const QRect &frame, QWidget *parent) : QWidget(parent), m_madeSize(frame.size())
{
    setGeometry(frame);
    setAccessibleName(tr("Page Counter"));

    m_sourceLabel = new QLabel(tr("Source:"), this);
    m_sourceLabel->setFont(labelFont(font()));

    m_directions =
        new UISegmentedControl({QIcon(), QIcon()}, {tr("Back one page"), tr("Forward one page")}, this);
    m_directions->setAccessibleName(tr("Page"));
    const QList<QToolButton *> segments = m_directions->findChildren<QToolButton *>();
    if (segments.size() == 2) {
        segments.at(0)->setAccessibleName(tr("Back one page"));
        segments.at(1)->setAccessibleName(tr("Forward one page"));
    }
    connect(m_directions, &UISegmentedControl::selectedSegmentChanged, this, [this] { page(); });

    m_currentPage = new QLineEdit(QStringLiteral("1"), this);
    m_currentPage->setAccessibleName(tr("Page"));
    m_currentPage->setAlignment(Qt::AlignRight);
    connect(m_currentPage, &QLineEdit::editingFinished, this, [this] { pageChanged(); });
    connect(m_currentPage, &QLineEdit::returnPressed, this, [this] {
        pageChanged();
        returnFocus();
    });

    m_pageLabel = new QLabel(tr("Pg:"), this);
    m_pageLabel->setFont(labelFont(font()));
    m_pageLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_pageLabel->setTextInteractionFlags(Qt::NoTextInteraction);
    m_pageLabel->setBuddy(m_currentPage);

    m_source = new QLineEdit(this);
    m_source->setPlaceholderText(tr("Book Title"));
    m_source->setAccessibleName(tr("Book Title"));
    m_source->setMaxLength(MaxTitleLength);
    m_sourceLabel->setBuddy(m_source);
    connect(m_source, &QLineEdit::returnPressed, this, [this] { returnFocus(); });
    // The title is part of the note: the user's edit is a change to save.
    connect(m_source, &QLineEdit::textEdited, this, [this] {
        if (m_note)
            m_note->updateChangeCount(Document::ChangeDone);
    });

    setTabOrder(m_source, m_currentPage);
    setTabOrder(m_currentPage, m_directions);

    // Remembers where the user was typing before coming to the title or the page.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *now) {
        if ((now == m_source || now == m_currentPage) && old && !isAncestorOf(old))
            m_focusBefore = old;
    });

    updateGlyphs();
    layOut();
}

FakePDFView::~FakePDFView()
{
    if (m_note)
        m_note->paneWillClose(this);
}

FakePDFView *FakePDFView::makeForNote(KVQNote &note)
{
    auto *pane = new FakePDFView(QRect(0, 0, 590, 40));
    pane->m_note = &note;
    // The window that shows the pane only borrows it; it goes with the note.
    connect(&note, &QObject::destroyed, pane, [pane] { delete pane; });

    // A note saved while it showed its counter (and had no other pane) stored the counter's time
    // as its last time: the counter opens at that page.
    const QVariantMap &stored = note.dict();
    if (stored.value(QStringLiteral("showPageCounter")).toBool() && !note.panes().first() &&
        stored.contains(QStringLiteral("lastTimecode"))) {
        if (const std::optional<double> t =
                PageCounter::storedTime(stored.value(QStringLiteral("lastTimecode"))))
            pane->setCurrentTime(*t);
    }
    return pane;
}

QString FakePDFView::title() const
{
    return m_source->text();
}

void FakePDFView::setTitle(const QString &title)
{
    if (title.size() > MaxTitleLength)
        qCWarning(lcPanes) << "book title of" << title.size() << "characters cut to" << MaxTitleLength;
    m_source->setText(title.left(MaxTitleLength));
}

double FakePDFView::currentTime() const
{
    return PageCounter::timeForText(m_currentPage->text());
}

void FakePDFView::setCurrentTime(double t)
{
    qCDebug(lcPanes) << "2222Trying to set set fpv timecode:" << t + 1;
    m_currentPage->setText(PageCounter::textForTime(t));
}

void FakePDFView::forward()
{
    setCurrentTime(currentTime() + 1);
}

void FakePDFView::back()
{
    setCurrentTime(currentTime() - 1);
}

void FakePDFView::page()
{
    const int segment = m_directions->selectedSegment();
    if (segment == 1)
        forward();
    else if (segment == 0)
        back();
    // The control acts as two push buttons.
    m_directions->setSelectedSegment(-1);
}

void FakePDFView::pageChanged()
{
    const QString page = PageCounter::normalisedText(m_currentPage->text());
    if (page != m_currentPage->text())
        m_currentPage->setText(page);
}

void FakePDFView::returnFocus()
{
    if (m_focusBefore && m_focusBefore->isVisible() && m_focusBefore->window() == window())
        m_focusBefore->setFocus(Qt::OtherFocusReason);
}

void FakePDFView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layOut();
}

void FakePDFView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        updateGlyphs();
}

void FakePDFView::updateGlyphs()
{
    const QColor ink = palette().color(QPalette::ButtonText);
    m_directions->setImageForSegment(stepGlyph(false, ink), 0);
    m_directions->setImageForSegment(stepGlyph(true, ink), 1);
}

// The right-hand group keeps its distance from the right edge and the title its place at the left;
// the title field takes the room between them. Every subview keeps its margins above and below, so
// a taller pane makes them taller.
void FakePDFView::layOut()
{
    const double W = width();
    const int H = height();
    const double dh = H - m_madeSize.height();
    const auto grown = [dh](Frame f) {
        f.height = std::max(0.0, f.height + dh);
        return f;
    };
    const Frame directions{W - 86, 5, 81, 30};
    const Frame currentPage{directions.x - 45, 10, 40, 22};
    const Frame pageLabel{currentPage.x - 50, 4, 50, 25};
    const Frame sourceLabel{5, 4, 60, 25};
    const Frame source{65, 10, std::max(0.0, pageLabel.x - 95), 22};

    m_sourceLabel->setGeometry(toWidget(grown(sourceLabel), H));
    m_directions->setGeometry(toWidget(grown(directions), H));
    m_currentPage->setGeometry(toWidget(grown(currentPage), H));
    m_pageLabel->setGeometry(toWidget(grown(pageLabel), H));
    m_source->setGeometry(toWidget(grown(source), H));
}
