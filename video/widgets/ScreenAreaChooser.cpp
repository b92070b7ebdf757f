/*
 * Asks the user which screen or part of one to record, through one overlay per screen, and hands
 * the answer on in the screen system's root pixels. An answer goes in two steps:
 * updateScreenCaptureFrame() takes it, closes the overlays and parks it in m_pendingChoice;
 * tellChoice() delivers it once the veil is gone or the waiting time is over. A new question or
 * cancel() drops a parked answer. attachTo() ties this to a recorder, either for all screens or
 * for one shared monitor.
 */
#include "ScreenAreaChooser.h"

#include "AVRecorderDocument.h"
#include "ScreenRecordingPreview.h"
#include "VeilRepaintWatch.h"
#include "VideoLog.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <cmath>
#include <utility>

ScreenAreaChooser::ScreenAreaChooser(QObject *parent) : QObject(parent)
{
    m_veilBound = new QTimer(this);
    m_veilBound->setSingleShot(true);
    m_veilBound->setInterval(kVeilGoneBoundMs);
    // The answer is delivered even when no repaint is reported, so that a take cannot wait for
    // ever.
    connect(m_veilBound, &QTimer::timeout, this, [this] {
        qCWarning(lcVideo) << "the screen did not show the chosen area without the veil in time";
        tellChoice();
    });
}

ScreenAreaChooser::~ScreenAreaChooser()
{
    // Deleted at once: dropChoice() would leave it to deleteLater(), which needs a running event
    // loop.
    m_veils.reset();
    dropChoice();
    closePreviews();
}

void ScreenAreaChooser::askForScreenSelection(std::function<void(const ScreenArea &)> completion,
                                              QScreen *only, const QImage &still)
{
    closePreviews();
    dropChoice();
    // Makes an answer still queued by the zero timer in updateScreenCaptureFrame() stale;
    // dropChoice() cannot stop that timer.
    ++m_question;
    m_completion = std::move(completion);
    // Read before the overlays open, because each of them activates itself.
    m_returnTo = QApplication::activeWindow();
    if (!m_returnTo && m_home)
        m_returnTo = m_home->window();
    // With `only` the list has a single entry, so the choice carries index 0 whichever screen it
    // is.
    const QList<QScreen *> screens = only ? QList<QScreen *>{only} : QGuiApplication::screens();
    for (int i = 0; i < screens.size(); ++i) {
        m_screens.append(screens[i]);
        m_previews.append(new ScreenRecordingPreview(screens[i], i, this, still));
    }
    VeilRepaintWatch::prepare();
}

void ScreenAreaChooser::updateScreenCaptureFrame(int screenIndex, const QRect &frame)
{
    // Also stops a second answer to the same question: closePreviews() has emptied m_screens by
    // then.
    if (screenIndex < 0 || screenIndex >= m_screens.size() || !m_screens[screenIndex])
        return;
    QScreen *screen = m_screens[screenIndex];
    ScreenArea choice;
    choice.screenIndex = screenIndex;
    choice.screenName = screen->name();
    // A plain click leaves a rectangle without width or height: the whole screen.
    if (frame.width() > 0 && frame.height() > 0)
        choice.frame = frame;
    choice.area = rootArea(screen->geometry(), screen->devicePixelRatio(), choice.frame);

    // The take begins with the choice: told only once the veil has left the screen and the
    // windows it covered have drawn themselves again, so that its first picture is what was
    // chosen and not the veil. A new question meanwhile drops this answer.
    auto completion = std::move(m_completion);
    // A moved-from std::function may still hold something, so it is emptied by hand.
    m_completion = nullptr;
    // Has to come before the new m_pendingChoice is set, as it clears that member.
    dropChoice();
    m_pendingChoice = [this, choice, completion = std::move(completion)] {
        emit chosen(choice);
        if (completion)
            completion(choice);
    };
    const bool onX11 = QGuiApplication::platformName() == QLatin1String("xcb");
    QList<QWidget *> veils;
    for (const auto &preview : std::as_const(m_previews))
        if (preview)
            veils << preview;
    // The watch needs the overlays while they are still up; closePreviews() closes them and
    // empties the list.
    if (onX11)
        m_veils = VeilRepaintWatch::watch(veils, choice.area);
    closePreviews();
    if (m_veils) {
        connect(m_veils.get(), &VeilRepaintWatch::repainted, this, &ScreenAreaChooser::tellChoice);
        m_veilBound->start();
    } else if (onX11) {
        // The server cannot say when the veil is gone: the choice waits for as long as it may.
        m_veilBound->start();
    } else {
        // Elsewhere the answer waits only for the event loop's next turn. The question's number,
        // taken along, tells whether a cancel or a new question came in between.
        QTimer::singleShot(0, this, [this, question = m_question] {
            if (question == m_question)
                tellChoice();
        });
    }
}

// Takes the answer out before calling it. Whichever of the repaint and the timer comes second
// finds nothing to tell, and the callee is free to ask a new question.
void ScreenAreaChooser::tellChoice()
{
    auto tell = std::exchange(m_pendingChoice, nullptr);
    dropChoice();
    if (tell)
        tell();
}

void ScreenAreaChooser::dropChoice()
{
    m_pendingChoice = nullptr;
    m_veilBound->stop();
    if (m_veils)
        m_veils.release()->deleteLater(); // it may be the one telling now
}

// The user backed out: the asker is told with a default ScreenArea. cancel(), in contrast, tells
// nobody.
void ScreenAreaChooser::cancelByUser()
{
    closePreviews();
    auto completion = std::move(m_completion);
    m_completion = nullptr;
    if (completion)
        completion(ScreenArea());
}

void ScreenAreaChooser::cancel()
{
    closePreviews();
    dropChoice();
    m_completion = nullptr;
    ++m_question;
}

void ScreenAreaChooser::attachTo(AVRecorderDocument *recorder, QWidget *home)
{
    // The recorder owns the chooser, and the functions handed out below hold it only weakly.
    auto *chooser = new ScreenAreaChooser(recorder);
    chooser->m_home = home;
    const QPointer<ScreenAreaChooser> guard = chooser;
    recorder->setScreenAsker([guard,
                              recorder](const QRect &monitor,
                                        AVRecorderDocument::ReportScreen report) -> std::function<void()> {
        if (!guard)
            return {};
        // Without a monitor the user picks among all screens and the answer is in root pixels.
        // With one, only its screen is asked about and the answer is in the monitor's pixels.
        if (monitor.isNull()) {
            guard->askForScreenSelection([report = std::move(report)](const ScreenArea &choice) {
                report(choice.screenIndex, choice.area);
            });
        } else {
            QScreen *screen = screenShowing(monitor, QGuiApplication::screens());
            if (!screen) {
                // No overlay could lie over what was shared: it is recorded whole.
                report(0, QRect());
                return {};
            }
            const QRect geometry = screen->geometry();
            guard->askForScreenSelection(
                [report = std::move(report), geometry, monitor](const ScreenArea &choice) {
                    // A negative index means no choice and goes on with an empty area.
                    report(choice.screenIndex,
                           choice.screenIndex < 0 ? QRect() : monitorArea(geometry, monitor, choice.frame));
                },
                screen, recorder->screenStill());
        }
        return [guard] {
            if (guard)
                guard->cancel();
        };
    });
}

QScreen *ScreenAreaChooser::screenShowing(const QRect &monitor, const QList<QScreen *> &screens)
{
    // Compares origins only, since a scaled output can differ in size. A lone screen is taken even
    // when its origin differs.
    for (QScreen *screen : screens)
        if (screen->geometry().topLeft() == monitor.topLeft())
            return screen;
    return screens.size() == 1 ? screens.first() : nullptr;
}

QRect ScreenAreaChooser::monitorArea(const QRect &screenGeometry, const QRect &monitor, const QRect &frame)
{
    if (frame.isEmpty() || screenGeometry.isEmpty())
        return {};
    // The stream's pixels need not be the screen's (a scaled output): scale each way.
    const double sx = double(monitor.width()) / screenGeometry.width();
    // A monitor of 1920 x 1080 at (1920, 0) on a screen of 1280 x 720 gives 1.5 each way: a frame
    // at (100, 100) sized 200 x 200 becomes (2070, 150) sized 300 x 300.
    const double sy = double(monitor.height()) / screenGeometry.height();
    const QRect inside(QPoint(int(std::lround(frame.x() * sx)), int(std::lround(frame.y() * sy))),
                       QSize(int(std::lround(frame.width() * sx)), int(std::lround(frame.height() * sy))));
    return inside.intersected(QRect(QPoint(0, 0), monitor.size())).translated(monitor.topLeft());
}

QList<ScreenRecordingPreview *> ScreenAreaChooser::previews() const
{
    QList<ScreenRecordingPreview *> list;
    for (const auto &preview : m_previews)
        if (preview)
            list.append(preview);
    return list;
}

// With the origin (1920, 0) and a ratio of 2, a frame at (10, 20) sized 100 x 50 becomes (1940,
// 40) sized 200 x 100. An empty frame gives the whole screen; a drag past the edge is clipped to
// it.
QRect ScreenAreaChooser::rootArea(const QRect &screenGeometry, qreal devicePixelRatio, const QRect &frame)
{
    // Qt keeps a screen's origin in native pixels and scales only the distances within it.
    auto scaled = [devicePixelRatio](int v) { return int(std::lround(v * devicePixelRatio)); };
    if (frame.isEmpty())
        return QRect(screenGeometry.topLeft(),
                     QSize(scaled(screenGeometry.width()), scaled(screenGeometry.height())));
    const QRect inside(QPoint(scaled(frame.x()), scaled(frame.y())),
                       QSize(scaled(frame.width()), scaled(frame.height())));
    const QRect whole(QPoint(0, 0), QSize(scaled(screenGeometry.width()), scaled(screenGeometry.height())));
    return inside.intersected(whole).translated(screenGeometry.topLeft());
}

void ScreenAreaChooser::closePreviews()
{
    // This also runs when no overlay is open; then no window may be activated, or the focus would
    // jump.
    const bool wereUp = !m_previews.isEmpty();
    for (const auto &preview : m_previews)
        if (preview)
            preview->close();
    m_previews.clear();
    m_screens.clear();
    // The overlays took the keyboard; it goes back to the window the take was started from.
    if (const QPointer<QWidget> window = std::exchange(m_returnTo, nullptr); wereUp && window)
        window->activateWindow();
}
