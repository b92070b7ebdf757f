#include "PageWebView.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>

#include "WebAddress.h"
#include "WebLog.h"

PageWebView::PageWebView(QWidget *parent) : QWebEngineView(parent) {}

PageWebView::~PageWebView()
{
    qCDebug(lcWeb) << "Deallocing webview" << static_cast<void *>(this);
}

bool PageWebView::acceptsDroppedURLs(const QList<QUrl> &urls)
{
    for (const QUrl &url : urls)
        if (WebAddress::decide(url, WebAddress::Origin::Dropped) == WebAddress::Decision::Refuse)
            return false;
    return true;
}

void PageWebView::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasUrls() && !acceptsDroppedURLs(event->mimeData()->urls())) {
        event->ignore();
        return;
    }
    QWebEngineView::dragEnterEvent(event);
}

void PageWebView::dragMoveEvent(QDragMoveEvent *event)
{
    if (event->mimeData()->hasUrls() && !acceptsDroppedURLs(event->mimeData()->urls())) {
        event->ignore();
        return;
    }
    QWebEngineView::dragMoveEvent(event);
}

void PageWebView::dropEvent(QDropEvent *event)
{
    if (event->mimeData()->hasUrls() && !acceptsDroppedURLs(event->mimeData()->urls())) {
        qCWarning(lcWeb) << "refused a dropped address" << event->mimeData()->urls();
        event->ignore();
        return;
    }
    QWebEngineView::dropEvent(event);
}
