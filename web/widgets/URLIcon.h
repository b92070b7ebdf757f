#pragma once
#include <QLabel>
#include <QUrl>

// The current page's icon beside the address field; dragged out, it gives the page's address as a
// link (URL and plain text), once per press. Owned by its pane; main thread.
class URLIcon : public QLabel
{
    Q_OBJECT
public:
    explicit URLIcon(QWidget *parent = nullptr);

    QUrl url() const { return m_url; }
    void setUrl(const QUrl &url) { m_url = url; }
    void setImage(const QImage &image);
    bool dragging() const { return m_dragging; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    QUrl m_url;
    bool m_dragging = false;
};
