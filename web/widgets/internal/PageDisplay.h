#pragma once
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <QWidget>

class QLabel;

// One tile of a PageTiledDisplay: a page's snapshot (when the description has one) with its
// title under it, 100 by 150. The description is {"snapshot": image data (optional), "title",
// "url"}. Made and owned by its PageTiledDisplay (Qt parent); main thread.
class PageDisplay : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kWidth = 100;
    static constexpr int kHeight = 150;
    static constexpr int kTitleHeight = 50;
    // Snapshots larger than this on either side are not decoded (logged).
    static constexpr int kMaxSnapshotSide = 8192;

    // owner: kept for whoever placed the tile, not owned.
    PageDisplay(const QVariantMap &description, QObject *owner, QWidget *parent = nullptr);

    // Null when the description had no snapshot (or one that is not an image).
    QLabel *pageImage() const { return m_pageImage; }
    QLabel *pageTitle() const { return m_pageTitle; }
    QUrl url() const { return m_url; }
    QObject *owner() const { return m_owner; }

private:
    QLabel *m_pageImage = nullptr; // child
    QLabel *m_pageTitle = nullptr; // child
    QUrl m_url;
    QPointer<QObject> m_owner;
};
