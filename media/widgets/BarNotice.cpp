#include "BarNotice.h"

#include "BarNoticeArea.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

BarNotice::BarNotice(const QString &name, QWidget *bar, BarNoticeArea *area)
    : QFrame(bar), m_bar(bar), m_area(area)
{
    setObjectName(name);
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    setFocusPolicy(Qt::NoFocus);
    auto *layout = new QHBoxLayout(this);
    // The text scrolls when the window gives it less room than it needs; neither the scroll
    // area nor its bar takes the keys.
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->verticalScrollBar()->setFocusPolicy(Qt::NoFocus);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_text = new QLabel;
    m_text->setWordWrap(true);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_text->setFocusPolicy(Qt::NoFocus);
    m_text->setAutoFillBackground(false);
    m_scroll->setWidget(m_text);
    layout->addWidget(m_scroll, 1);
    m_dismiss = new QToolButton(this);
    m_dismiss->setObjectName(QStringLiteral("dismiss") + name.left(1).toUpper() + name.mid(1));
    m_dismiss->setText(tr("OK"));
    m_dismiss->setFocusPolicy(Qt::NoFocus); // a click leaves the keys where they were
    connect(m_dismiss, &QToolButton::clicked, this, [this] {
        hide();
        emit dismissed();
    });
    layout->addWidget(m_dismiss, 0, Qt::AlignTop);
    hide();
    bar->installEventFilter(this);
}

BarNotice::~BarNotice() = default;

void BarNotice::showText(const QString &text)
{
    m_text->setText(text);
    place();
    show();
    raise();
    emit shownChanged();
}

QString BarNotice::text() const
{
    return m_text->text();
}

void BarNotice::setArea(BarNoticeArea *area)
{
    if (m_area == area)
        return;
    m_area = area;
    if (!isHidden())
        place();
}

int BarNotice::textWidthFor(int width) const
{
    const QMargins margins = contentsMargins() + layout()->contentsMargins();
    return std::max(40, width - margins.left() - margins.right() - layout()->spacing() -
                            m_dismiss->sizeHint().width());
}

int BarNotice::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins() + layout()->contentsMargins();
    const int text = m_text->heightForWidth(textWidthFor(width));
    return margins.top() + margins.bottom() + std::max(text, m_dismiss->sizeHint().height());
}

int BarNotice::minimumBandHeight() const
{
    const QMargins margins = contentsMargins() + layout()->contentsMargins();
    return margins.top() + margins.bottom() +
           std::max(m_text->fontMetrics().lineSpacing(), m_dismiss->sizeHint().height());
}

void BarNotice::place()
{
    m_placeQueued = false;
    if (m_area) {
        // The band places it, and its window makes room for the band.
        m_area->add(this);
        return;
    }
    if (!m_bar)
        return;
    QWidget *host = m_bar->window() == m_bar ? m_bar.data() : m_bar->window();
    if (parentWidget() != host) {
        const bool shown = isVisible();
        setParent(host);
        setVisible(shown);
    }
    // The bar's window lays the bar out when it is resized: the notice follows after that.
    if (m_watchedWindow != host) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = host;
        host->installEventFilter(this);
    }
    if (host == m_bar) {
        const int w = std::max(200, m_bar->width());
        setGeometry(0, 0, w, heightForWidth(w));
        return;
    }
    const QRect bar(m_bar->mapTo(host, QPoint(0, 0)), m_bar->size());
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    const int w = std::max(200, bar.width() - scrollBar - 2);
    const int h = heightForWidth(w);
    // Above the bar when the window has room there, else below it.
    const int y = bar.top() >= h ? bar.top() - h : bar.bottom() + 1;
    setGeometry(bar.left(), y, w, h);
}

void BarNotice::placeSoon()
{
    if (m_placeQueued || isHidden() || m_area)
        return;
    m_placeQueued = true;
    QTimer::singleShot(0, this, [this] {
        if (m_placeQueued)
            place();
    });
}

void BarNotice::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    emit shownChanged();
}

void BarNotice::hideEvent(QHideEvent *event)
{
    QFrame::hideEvent(event);
    emit shownChanged();
}

bool BarNotice::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::LayoutRequest:
        placeSoon();
        break;
    case QEvent::Hide:
        // It speaks of what the bar shows: it goes when the bar is put away (not when the whole
        // window is, as when it is minimised).
        if (watched == m_bar && m_bar->isHidden())
            hide();
        break;
    default:
        break;
    }
    return QFrame::eventFilter(watched, event);
}
