#pragma once
#include <QWidget>

// The container of the recorder's live preview, level meter and input choices. When given a
// level above 0 it also draws a level mark, centred, whose side follows the level. Owned by the
// recorder's view; main thread.
class AudioPreviewView : public QWidget
{
public:
    explicit AudioPreviewView(QWidget *parent = nullptr);

    float audioLevel() const { return m_audioLevel; }
    // At most 1.0.
    void setAudioLevel(float level);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    float m_audioLevel = 0;
};
