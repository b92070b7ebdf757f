#pragma once
#include <QImage>
#include <QString>

#include "ColoredView.h"

class QLabel;

// One cell of the add-a-subject window's icon grid: a subject icon image centred in a 50 by 50
// tile, the tile filled with the selection colour while chosen. It passes mouse clicks through to
// the grid that holds it, which owns the selection. Owned by that grid. Main thread.
class IconView : public ColoredView
{
public:
    // imageName is the shipped image's name ("BlueClass.png").
    explicit IconView(const QString &imageName, QWidget *parent = nullptr);

    QString stringVal() const { return m_name; }
    IconView *representedObject() { return this; }
    // Shows the image named by object's stringVal, scaled to fit and centred. Null: no change.
    void setRepresentedObject(const IconView *object);
    // A new cell for the same image, not yet showing it.
    IconView *copy(QWidget *parent = nullptr) const;
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }

    QLabel *icon() const { return m_icon; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void showImage();

    QString m_name;
    QImage m_image;
    QLabel *m_icon = nullptr;
    bool m_selected = false;
};
