#pragma once
#include <QPointer>
#include <QVideoFrame>
#include <QWidget>

class QVideoSink;

// Draws the frames a QVideoSink receives, fitted to the view with their proportions kept, on
// black. The video pane's picture; painting the frames ourselves keeps them available for
// snapshots on any platform. Main thread.
class VideoFrameView : public QWidget
{
public:
    explicit VideoFrameView(QWidget *parent = nullptr);

    void setVideoSink(QVideoSink *sink);
    // The frame shown last; invalid before the first.
    QVideoFrame frame() const { return m_frame; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<QVideoSink> m_sink;
    QVideoFrame m_frame;
};
