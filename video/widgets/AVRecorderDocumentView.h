#pragma once
#include <QPointer>

#include "AudioPreviewView.h"

class AVRecorderDocument;
class QComboBox;
class QLabel;
class QProgressBar;
class QVideoWidget;
class QWidget;

// The window half of AVRecorderDocument: the live preview, the level meter and the options bar
// with the camera, microphone and quality pop-ups, all inside one AudioPreviewView that the video
// pane places. Made by the pane for its recorder; main thread.
class AVRecorderDocumentView : public AudioPreviewView
{
    Q_OBJECT
public:
    explicit AVRecorderDocumentView(AVRecorderDocument *recorder, QWidget *parent = nullptr);
    ~AVRecorderDocumentView() override;

    AVRecorderDocument *recorder() const { return m_recorder; }
    QWidget *optionsBackground() const { return m_optionsBackground; }
    QComboBox *videoPopup() const { return m_videoPopup; }
    QComboBox *audioPopup() const { return m_audioPopup; }
    QComboBox *videoQualityPopup() const { return m_videoQualityPopup; }
    QProgressBar *audioLevelMeter() const { return m_audioLevelMeter; }
    // The input choices shown or taken off (they go while a take runs).
    void setShowsOptions(bool shows);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void syncChoices();
    void layOut();

    QPointer<AVRecorderDocument> m_recorder;
    QVideoWidget *m_preview = nullptr;
    QLabel *m_screenNote = nullptr; // over the preview while the screen is the source
    QProgressBar *m_audioLevelMeter = nullptr;
    QWidget *m_optionsBackground = nullptr;
    QLabel *m_videoLabel = nullptr;
    QComboBox *m_videoPopup = nullptr;
    QLabel *m_audioLabel = nullptr;
    QComboBox *m_audioPopup = nullptr;
    QLabel *m_videoQualityLabel = nullptr;
    QComboBox *m_videoQualityPopup = nullptr;
    bool m_syncing = false;
};
