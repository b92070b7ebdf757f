#pragma once
#include <QWidget>
#include <functional>

class QUrl;
class QVariant;

// A web page that plays a video site's video inside the video pane. Made by the web module
// (WebModuleTable::makeWebVideoView) so that the pane itself needs no web engine; owned by its
// parent, the pane. Main thread.
class WebVideoView : public QWidget
{
public:
    using QWidget::QWidget;
    ~WebVideoView() override;

    virtual void loadURL(const QUrl &url) = 0;
    virtual void stopLoading() = 0;
    // Runs script in the page; answer gets its result (an invalid QVariant when there is none),
    // later, on the main thread, and never after the view is gone.
    virtual void runJavaScript(const QString &script, std::function<void(const QVariant &)> answer) = 0;
};
