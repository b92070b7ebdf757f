#pragma once
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

#include <functional>

class AVRecorderDocument;
class QScreen;
class QWidget;
class ScreenRecordingPreview;

// What the user chose to record: one screen, whole or a rectangle of it.
struct ScreenArea
{
    int screenIndex = -1; // position of the screen in the list when the choice began; -1: cancelled
    QString screenName;   // the screen's output name (e.g. "HDMI-1")
    QRect frame;          // chosen rectangle in the overlay's pixels; empty: the whole screen
    QRect area;           // the same in X11 root-window pixels, ready for the screen recorder
};

// Asks the user which screen, and which part of it, to record: one ScreenRecordingPreview over
// every screen; the first report closes them all and runs the completion once. Owned by the
// recorder that asks; main thread.
class ScreenAreaChooser : public QObject
{
    Q_OBJECT
public:
    explicit ScreenAreaChooser(QObject *parent = nullptr);
    ~ScreenAreaChooser() override;

    // Covers every screen (or only `only`) with an overlay; `completion` runs once with the
    // choice. Asking again drops the overlays and completion of the earlier question. `still`, when
    // given, is the picture of the screen that lies under the overlay.
    void askForScreenSelection(std::function<void(const ScreenArea &)> completion, QScreen *only = nullptr,
                               const QImage &still = QImage());
    // Called by an overlay: the screen it covers and the rectangle chosen (empty: whole screen). The
    // overlays close at once; the choice is told a moment later, once they are off the screen.
    void updateScreenCaptureFrame(int screenIndex, const QRect &frame);
    // Closes the overlays without a choice; the completion does not run.
    void cancel();
    // The user backed out (Escape on an overlay): the overlays close and the completion runs once
    // with a choice whose screenIndex is -1.
    void cancelByUser();

    bool isAsking() const { return !m_previews.isEmpty(); }
    QList<ScreenRecordingPreview *> previews() const;

    // Makes the recorder ask with a chooser of its own for each screen take: before an X11 take
    // over every screen, reporting root-window pixels; in a Wayland session over the monitor the
    // desktop shared, reporting that monitor's coordinates. The keyboard goes back to the window
    // that was active when the overlays came up, or, when none was (a notice before them had just
    // closed), to the window of `home`.
    static void attachTo(AVRecorderDocument *recorder, QWidget *home = nullptr);

    // The screen showing a shared monitor (place in the desktop, null when unknown; size in the
    // stream's pixels): the screen at that place, or the only screen there is. Null when no screen
    // can be told to be it.
    static QScreen *screenShowing(const QRect &monitor, const QList<QScreen *> &screens);
    // The rectangle of a shared monitor's coordinates that `frame` (overlay pixels, empty: all)
    // covers on `screenGeometry`, for a monitor at `monitor`.
    static QRect monitorArea(const QRect &screenGeometry, const QRect &monitor, const QRect &frame);

    // The rectangle of X11 root-window pixels that `frame` (overlay pixels, empty: all) covers on
    // a screen at `screenGeometry` with the given device pixel ratio.
    static QRect rootArea(const QRect &screenGeometry, qreal devicePixelRatio, const QRect &frame);

signals:
    void chosen(const ScreenArea &area);

private:
    void closePreviews();

    // How long the window system takes the veil off and repaints what it covered: a few frames of
    // a desktop's compositor, milliseconds.
    static constexpr int kVeilGoneMs = 250;

    QList<QPointer<ScreenRecordingPreview>> m_previews;
    int m_question = 0; // counts the questions; a late answer to an earlier one is dropped
    QList<QPointer<QScreen>> m_screens;
    std::function<void(const ScreenArea &)> m_completion;
    QPointer<QWidget> m_returnTo; // the window that was active when the overlays came up
    QPointer<QWidget> m_home;     // whose window the keyboard goes back to when none was active
};
