#pragma once
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

#include "TrimmingSlider.h"

#include <QDialog>
class QLabel;
class QPushButton;

// Who the trim panel reports to: the note window's audio glue.
class AudioEditingOwner
{
public:
    virtual ~AudioEditingOwner() = default;
    virtual void dismissAudioPanel() = 0;
    // Fractions 0..1 of the whole recording.
    virtual void shortenToStartEnd(float start, float end) = 0;
};

// The trim panel: a small sheet with a two-handle range over the whole recording, the start and
// end times, a line of directions, "Cancel" and "Trim". Made once per note and kept; main thread.
class AudioEditingViewController : public QObject, private TrimmingSliderOwner
{
    Q_OBJECT
public:
    explicit AudioEditingViewController(QWidget *parentWindow = nullptr);
    ~AudioEditingViewController() override;

    void setOwner(AudioEditingOwner *owner) { m_owner = owner; }
    AudioEditingOwner *owner() const { return m_owner; }
    // The panel window (shown as a window-modal sheet by its owner).
    QDialog *view() const { return m_interface.data(); }
    TrimmingSlider *doubleTrim() const { return m_doubleTrim; }

    // Seconds of the whole recording; resets the range to all of it.
    void setDuration(float seconds);
    float currentTime() const;
    void updateTimes();
    QString timeInText() const;
    QString timeOutText() const;

    // The Trim button: confirms, then finishCut(). The confirmation is replaceable for tests
    // (answers whether the user chose "Trim Audio").
    void cut();
    void cancel();
    void finishCut();
    QString confirmationMessage() const;
    void setConfirmation(std::function<bool(const QString &)> confirm) { m_confirm = std::move(confirm); }

private:
    void sliderMoved(TrimmingCursor *cursor) override;

    QPointer<QDialog> m_interface; // parented to the note window; deleted here if still alive
    TrimmingSlider *m_doubleTrim;
    QPushButton *m_cut;
    QPushButton *m_cancel;
    QLabel *m_timeIn;
    QLabel *m_timeOut;
    QLabel *m_directions;
    AudioEditingOwner *m_owner = nullptr;
    float m_totalDuration = 0.0f;
    std::function<bool(const QString &)> m_confirm;
};
