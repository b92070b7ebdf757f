/*
 * Wraps a web engine view as a plain widget: load, stop and script calls go straight to the inner
 * view, which is resized along with this one, and a script's answer is dropped if this widget has
 * gone by then.
 */
#include "SiteVideoView.h"

#include <QPointer>
#include <QResizeEvent>
#include <QUrl>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <utility>

SiteVideoView::SiteVideoView(QWidget *parent) : WebVideoView(parent), m_view(new QWebEngineView(this)) {}

void SiteVideoView::loadURL(const QUrl &url)
{
    m_view->load(url);
}

void SiteVideoView::stopLoading()
{
    m_view->stop();
}

void SiteVideoView::runJavaScript(const QString &script, std::function<void(const QVariant &)> answer)
{
    if (!answer) {
        // An empty std::function throws when called, so without a callback none is passed on.
        m_view->page()->runJavaScript(script);
        return;
    }
    // The page may answer after this view has gone.
    m_view->page()->runJavaScript(
        script, [self = QPointer<SiteVideoView>(this), then = std::move(answer)](const QVariant &result) {
            if (self)
                then(result);
        });
}

void SiteVideoView::resizeEvent(QResizeEvent *event)
{
    WebVideoView::resizeEvent(event);
    m_view->setGeometry(rect());
}
