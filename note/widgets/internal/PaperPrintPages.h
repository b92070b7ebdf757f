#pragma once
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>

#include <optional>

#include "MPDFView.h"

// The pages of a printing copy's PDF paper for one print job, asked of the paper's own helper
// processes (its page cache) a few ahead of the drawing, so that the file is never read in the
// application and nothing waits for a helper: each answer is announced (answered()) and taken in
// drawing order. A page whose helper fails or misses its time limit answers a null image (left
// white) and the job says so (notice()). Owned by its NotePrintJob; main thread.
class PaperPrintPages : public QObject
{
    Q_OBJECT
public:
    // Pages that fail are not announced by the cache: they are looked for this often, ms.
    static constexpr int kPollMs = 50;

    // `paper`: the copy's PDF paper, or null for a page without one.
    explicit PaperPrintPages(MPDFView *paper, QObject *parent = nullptr);
    ~PaperPrintPages() override;

    // The paper's helper has yet to answer its open (the copy read a file that changed since the
    // note's paper opened it); paperOpened() follows.
    bool isPaperOpening() const;
    // The pages the job will draw, in order; asking begins.
    void setPages(const QList<MPDFView::PrintedPage> &pages);
    const QList<MPDFView::PrintedPage> &pages() const { return m_pages; }
    // The image of pages()[index] once its helper answered (null: it could not be rendered),
    // nothing while it is still rendered. Pages are taken in order.
    std::optional<QImage> take(int index);
    // What to tell the user once the job is done: empty unless paper was left out.
    QString notice() const;

signals:
    // The helper answered the paper's open; when `ok` the paper's pages are laid out now.
    void paperOpened(bool ok);
    // A page's answer came (an image, or a failure).
    void answered();

private:
    // Asks the cache for the pages from the next one to take up to the look-ahead.
    void askAhead();
    // Takes every answer the cache holds for the pages asked.
    void collect();

    QPointer<MPDFView> m_paper;
    QList<MPDFView::PrintedPage> m_pages;
    QHash<int, QImage> m_answers; // index into m_pages → image (null: blank), until taken
    int m_next = 0;               // the next index to take
    int m_asked = 0;              // indices below this were asked
    QTimer m_poll;
    bool m_paperUnread = false;
    QSet<int> m_blankPages; // pages of the paper left white
};
