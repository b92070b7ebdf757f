#include "NoteToolPopover.h"

#include <QGuiApplication>
#include <QLabel>
#include <QSlider>
#include <QTextEdit>
#include <algorithm>

#include "Drawing.h"
#include "InkFontControls.h"
#include "InkToolPanel.h"
#include "KVQNote.h"
#include "MDTextView.h"
#include "NoteBookPane.h"
#include "NoteLog.h"
#include "NotePage.h"
#include "NotePane.h"
#include "NotePanes.h"
#include "NoteWindowLayout.h"
#include "SpellCheckedTextView.h"
#include "TextForDrawing.h"

namespace L = NoteWindowLayout;

NoteToolPopover::NoteToolPopover(QWidget *window, KVQNote *note, NotePage *page, QWidget *anchor)
    : QObject(window), m_window(window), m_note(note), m_page(page), m_anchor(anchor)
{
    // A frameless tool window rather than a popup: a popup would take every click, and the pen
    // must keep drawing on the page while the tools are shown.
    // A Wayland client cannot place a window of its own, so there the tools lie over the page
    // inside the note window instead.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        m_popover = new QWidget(m_window);
    else
        m_popover = new QWidget(m_window, Qt::Tool | Qt::FramelessWindowHint);
    m_popover->setAutoFillBackground(true);
    m_popover->setObjectName(QStringLiteral("drawingToolsPopover"));
    m_inkTools = m_page->drawBackground();
    if (m_inkTools) {
        m_inkTools->setParent(m_popover);
        m_inkTools->move(0, 0);
        m_inkTools->show();
        connect(m_inkTools, &InkToolPanel::toolChanged, this, [this] { layOutToolPopover(); });
        connect(m_inkTools, &InkToolPanel::colorChanged, this, [this] {
            changeColor();
            forwardPenSettings();
        });
        connect(m_inkTools->brushSize(), &QSlider::valueChanged, this, &NoteToolPopover::forwardPenSettings);
        m_fontControls = new InkFontControls(m_inkTools);
        connect(m_fontControls, &InkFontControls::drawingFontChange, this,
                &NoteToolPopover::drawingFontChange);
    }
    connect(m_page, &NotePage::toolPanelWanted, this, &NoteToolPopover::showPopover);
    connect(m_page, &NotePage::drawingFontWanted, this, &NoteToolPopover::drawingFontChange);
    connect(m_page, &NotePage::drawingFontShown, this, &NoteToolPopover::setDrawingFontColor);
    layOutToolPopover();
}

InkToolPanel *NoteToolPopover::inkTools() const
{
    return m_inkTools;
}

QTextEdit *NoteToolPopover::focusedTextBox(const QWidget *window)
{
    auto *edit = qobject_cast<QTextEdit *>(window->focusWidget());
    if (!edit || qobject_cast<SpellCheckedTextView *>(edit))
        return nullptr;
    return edit;
}

void NoteToolPopover::layOutToolPopover()
{
    if (!m_inkTools) {
        m_popover->resize(266, 45);
        return;
    }
    const bool textBox = m_inkTools->selectedTool() == InkTool::Text;
    if (textBox) {
        qCDebug(lcNote) << "Text type";
        m_inkTools->brushSize()->hide();
        m_inkTools->brushSizeLabel()->hide();
    } else {
        m_inkTools->brushSize()->show();
        m_inkTools->brushSizeLabel()->show();
    }
    if (m_fontControls) {
        m_fontControls->setVisible(textBox);
        // Name and size pop-ups in the bottom row, 2 points from the panel's lower left.
        m_fontControls->setGeometry(L::toWidget(QRectF(2, 2, 226, 28), m_inkTools->height()));
        m_fontControls->raise();
    }
    m_popover->resize(m_inkTools->size());
    if (m_popover->isVisible())
        placePopover();
}

void NoteToolPopover::showPopover(bool show)
{
    if (!show) {
        m_popover->hide();
        return;
    }
    // Before the window is shown there is nothing to anchor to; showEvent comes back here.
    if (!m_window->isVisible())
        return;
    layOutToolPopover();
    placePopover();
    m_popover->show();
    m_popover->raise();
}

void NoteToolPopover::placePopover()
{
    if (!m_popover->isWindow()) {
        // Inside the window: right under the tool-mode segments, kept within the window.
        const QPoint below = m_anchor->mapTo(m_window, QPoint(m_anchor->width() / 2, m_anchor->height()));
        const int x = std::clamp(below.x() - m_popover->width() / 2, 0,
                                 std::max(0, m_window->width() - m_popover->width()));
        m_popover->move(x, below.y());
        m_popover->raise();
        return;
    }
    // Centred above the tool-mode segments, its bottom edge on their top edge, where the window
    // leaves room; otherwise below them, as a popover turns to the other edge. It is a window of
    // its own lying over this one, so it is kept inside this window's client area: above that
    // lie the title bar and its buttons, which it must not cover.
    const QRect client(m_window->mapToGlobal(QPoint(0, 0)), m_window->size());
    const QPoint top = m_anchor->mapToGlobal(QPoint(m_anchor->width() / 2, 0));
    const int w = m_popover->width();
    const int h = m_popover->height();
    int y = top.y() - h;
    if (y < client.top())
        y = top.y() + m_anchor->height();
    y = std::clamp(y, client.top(), std::max(client.top(), client.bottom() + 1 - h));
    const int x = std::clamp(top.x() - w / 2, client.left(), std::max(client.left(), client.right() + 1 - w));
    m_popover->move(x, y);
}

void NoteToolPopover::changeColor()
{
    Drawing *ink = m_page->drawing();
    if (!ink)
        return;
    if (QTextEdit *box = focusedTextBox(m_window))
        box->setTextColor(ink->color());
    else if (qobject_cast<SpellCheckedTextView *>(m_window->focusWidget()))
        qCDebug(lcNote) << "Not setting main text color";
}

void NoteToolPopover::forwardPenSettings()
{
    Drawing *ink = m_page->drawing();
    if (!m_note || !ink)
        return;
    for (NotePane *pane : {m_note->panes().spv, m_note->panes().suv}) {
        if (NoteBookPane *book = paneRole<NoteBookPane>(pane)) {
            book->setDrawingColor(ink->color());
            book->setLineWidth(ink->lineWidth());
        }
    }
}

void NoteToolPopover::drawingFontChange()
{
    if (!m_fontControls)
        return;
    // The text box being typed in keeps the pop-up's name as its font name (drawn in the nearest
    // installed face) at the pop-up's size; the note text never takes it.
    QWidget *focus = m_window->focusWidget();
    auto *box = focus ? qobject_cast<TextForDrawing *>(focus->parentWidget()) : nullptr;
    qCDebug(lcNote) << "drawing font" << m_fontControls->selectedFontName()
                    << m_fontControls->selectedFontSize() << focus;
    if (box && box->text()->editor() == focus)
        box->text()->setFontNamed(m_fontControls->selectedFontName(), m_fontControls->selectedFontSize());
}

void NoteToolPopover::setDrawingFontColor(const QFont &font, const QColor &color)
{
    qCDebug(lcNote) << "Trying to select" << font.family() << font.pointSizeF() << color;
    if (color.isValid() && m_inkTools)
        m_inkTools->showColor(color);
    if (m_fontControls)
        m_fontControls->setDrawingFont(font.family(), font.pointSizeF());
}
