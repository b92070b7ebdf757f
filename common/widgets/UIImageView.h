#pragma once
#include <QImage>
#include <QWidget>

// Shows one image, scaled down proportionally to fit and centred; never scaled up. Main thread.
class UIImageView : public QWidget
{
public:
    explicit UIImageView(QWidget *parent = nullptr);

    QImage image() const { return m_image; }
    void setImage(const QImage &image);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_image;
};
