#pragma once
#include <QImage>
#include <QWidget>

// Draws the movie's frame shown last, fitted to the view with its proportions kept, on black.
// The video pane's picture: the pane hands it each frame as an image made off this thread, so a
// repaint does no conversion. Main thread.
class VideoFrameView : public QWidget
{
public:
    explicit VideoFrameView(QWidget *parent = nullptr);

    void setImage(const QImage &image);
    // The frame shown last; null before the first.
    QImage image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_image;
};
