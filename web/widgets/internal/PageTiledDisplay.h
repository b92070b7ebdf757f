#pragma once
#include <QList>
#include <QPointer>
#include <QVariantList>
#include <QWidget>

class PageDisplay;

// A light grey view, 600 by 600, showing a row of PageDisplay tiles along its bottom edge, one per
// page description, 100 points apart. The owner given at creation is handed to every tile; the
// separate owner property is the view's own. Owned by its widget parent; main thread.
class PageTiledDisplay : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kSide = 600;

    explicit PageTiledDisplay(QObject *owner, QWidget *parent = nullptr);

    // Drops every tile, then makes one per description (in order) and lays them out.
    void updateDisplays(const QVariantList &descriptions);
    const QList<PageDisplay *> &displays() const { return m_displays; }

    QObject *owner() const { return m_owner; }
    void setOwner(QObject *owner) { m_owner = owner; }

    // Where tile `index` goes in this view's own (y-down) coordinates: x = 100 × index, its
    // bottom edge on the view's bottom edge.
    QRect tileGeometry(int index) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QList<PageDisplay *> m_displays; // children
    QPointer<QObject> m_tileOwner;   // given at creation, passed to each tile
    QPointer<QObject> m_owner;
};
