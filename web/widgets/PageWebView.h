#pragma once
#include <QWebEngineView>

// The web view of one browser tab. Dropped file: and javascript: addresses are refused here, so a
// drop cannot read the disk or run script in the page; everything else is the engine's. Owned by
// its tab's container; main thread.
class PageWebView : public QWebEngineView
{
    Q_OBJECT
public:
    explicit PageWebView(QWidget *parent = nullptr);
    ~PageWebView() override;

    // False when any URL of the drop is one the address field would refuse.
    static bool acceptsDroppedURLs(const QList<QUrl> &urls);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
};
