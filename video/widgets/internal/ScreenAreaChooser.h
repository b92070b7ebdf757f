#pragma once
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

class AVRecorderDocument;
class VeilRepaintWatch;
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
    // Milliseconds the choice waits at most for the screen to show the area without the veil: a
    // window under it that does not draw itself again (a program that hangs) does not hold the
    // take back any longer.
    static constexpr int kVeilGoneBoundMs = 2500;
    ~ScreenAreaChooser() override;

    // Covers every screen (or only `only`) with an overlay; `completion` runs once with the
    // choice. Asking again drops the overlays and completion of the earlier question. `still`, when
    // given, is the picture of the screen that lies under the overlay.
    void askForScreenSelection(std::function<void(const ScreenArea &)> completion, QScreen *only = nullptr,
                               const QImage &still = QImage());
    // Called by an overlay: the screen it covers and the rectangle chosen (empty: whole screen). The
    // overlays close at once; the choice is told once the screen shows the area without them: on
    // an X11 screen when the server has taken them off and every pixel they covered of the area
    // has been drawn again, or after kVeilGoneBoundMs when that cannot be seen; elsewhere (where the
    // grabbed picture never shows them, or the recorder waits for the compositor's picture without
    // them) right after they closed.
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
    // Tells the choice that waits for the veils to be gone, once.
    void tellChoice();
    void dropChoice();

    QList<QPointer<ScreenRecordingPreview>> m_previews;
    int m_question = 0; // counts the questions; a late answer to an earlier one is dropped
    QList<QPointer<QScreen>> m_screens;
    std::function<void(const ScreenArea &)> m_completion;
    QPointer<QWidget> m_returnTo;              // the window that was active when the overlays came up
    QPointer<QWidget> m_home;                  // whose window the keyboard goes back to when none was active
    std::function<void()> m_pendingChoice;     // the choice made, until the veils are gone
    std::unique_ptr<VeilRepaintWatch> m_veils; // on an X11 screen, while the choice waits
    QTimer *m_veilBound = nullptr;             // child; single shot while the choice waits
};
