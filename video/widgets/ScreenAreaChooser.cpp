#include "ScreenAreaChooser.h"

#include "AVRecorderDocument.h"
#include "ScreenRecordingPreview.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

ScreenAreaChooser::ScreenAreaChooser(QObject *parent) : QObject(parent) {}

ScreenAreaChooser::~ScreenAreaChooser()
{
    closePreviews();
}

void ScreenAreaChooser::askForScreenSelection(std::function<void(const ScreenArea &)> completion)
{
    closePreviews();
    m_completion = std::move(completion);
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (int i = 0; i < screens.size(); ++i) {
        m_screens.append(screens[i]);
        m_previews.append(new ScreenRecordingPreview(screens[i], i, this));
    }
}

void ScreenAreaChooser::updateScreenCaptureFrame(int screenIndex, const QRect &frame)
{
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

    closePreviews();
    auto completion = std::move(m_completion);
    m_completion = nullptr;
    emit chosen(choice);
    if (completion)
        completion(choice);
}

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
    m_completion = nullptr;
}

void ScreenAreaChooser::attachTo(AVRecorderDocument *recorder)
{
    auto *chooser = new ScreenAreaChooser(recorder);
    const QPointer<ScreenAreaChooser> guard = chooser;
    recorder->setScreenAsker([guard](AVRecorderDocument::ReportScreen report) -> std::function<void()> {
        if (!guard)
            return {};
        guard->askForScreenSelection([report = std::move(report)](const ScreenArea &choice) {
            report(choice.screenIndex, choice.area);
        });
        return [guard] {
            if (guard)
                guard->cancel();
        };
    });
}

QList<ScreenRecordingPreview *> ScreenAreaChooser::previews() const
{
    QList<ScreenRecordingPreview *> list;
    for (const auto &preview : m_previews)
        if (preview)
            list.append(preview);
    return list;
}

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
    for (const auto &preview : m_previews)
        if (preview)
            preview->close();
    m_previews.clear();
    m_screens.clear();
}
