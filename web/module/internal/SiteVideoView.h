#pragma once
#include "WebVideoView.h"

class QWebEngineView;

// The video pane's view of a video site's page: a web engine view filling this widget. Made by
// the web module for SimpleVideoView, which owns it as its child. Main thread.
class SiteVideoView : public WebVideoView
{
public:
    explicit SiteVideoView(QWidget *parent);

    void loadURL(const QUrl &url) override;
    void stopLoading() override;
    void runJavaScript(const QString &script, std::function<void(const QVariant &)> answer) override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWebEngineView *m_view; // child
};
