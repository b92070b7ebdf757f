#pragma once
#include <QColor>
#include <QIcon>
#include <QPointer>
#include <QWidget>

#include <array>

class QToolButton;

// Receives the colour picked in a ColorPanel (the book pane).
class ColorPanelOwner
{
public:
    virtual ~ColorPanelOwner() = default;
    virtual void setColorImage(const QColor &color, const QIcon &image) = 0;
};

// The nine highlight colours of the book pane, and the 90 x 90 panel of colour buttons the pane
// shows in its popover. A highlight is stored by its index in this table, so the indexes never
// change. Owned by its pane; main thread.
class ColorPanel : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kColorCount = 9;

    explicit ColorPanel(QWidget *parent = nullptr);

    // The index of the first table colour equal to color (red, green, blue and alpha compared);
    // 0 when none is, so an unknown colour is stored as yellow.
    static int colorIndex(const QColor &color);
    // The table colour, alpha 0.5; an index outside 0..8 is clamped.
    static QColor colorForIndex(int index);
    // The swatch image of a colour's button.
    static QIcon imageForIndex(int index);

    ColorPanelOwner *owner() const { return m_owner; }
    void setOwner(ColorPanelOwner *owner) { m_owner = owner; }
    QToolButton *button(int index) const { return m_buttons.at(size_t(index)); }

    // A colour button was pressed: the owner gets its colour and image.
    void changeColor(QToolButton *sender);

private:
    std::array<QToolButton *, kColorCount> m_buttons{};
    ColorPanelOwner *m_owner = nullptr; // the pane, which owns this panel
};
