#pragma once
#include <QPointer>
#include <QString>
#include <QUrl>

#include "PageWebView.h"

class WKTabButton;

// The web view of a newer browser tab. Dropped addresses go through the address field's policy
// (file: and javascript: addresses are never loaded as dropped); a dropped local file is copied
// into the note's working folder, within a size limit, and the copy is shown. Its context menu
// routes the link and image downloads to the tab. Owned by its tab's content view; main thread.
class DroppableWKWebView : public PageWebView
{
    Q_OBJECT
public:
    // Dropped files above this size are refused: the copy travels inside the note file.
    static constexpr qint64 kMaxDroppedFileBytes = qint64(1) << 30;
    // Items of one drop looked at; the rest are ignored (logged).
    static constexpr int kMaxDroppedItems = 10;
    // Characters of a copied name's part before the extension; bytes of the whole name, so the
    // note archive's member names always fit.
    static constexpr int kMaxNameCharacters = 30;
    static constexpr int kMaxNameBytes = 80;

    explicit DroppableWKWebView(WKTabButton *owner, QWidget *parent = nullptr);

    WKTabButton *owner() const { return m_owner; }

    // Item n of a drop: an address the address field would load is loaded (item 0 in this tab,
    // later ones in new tabs); a local file is copied into the note's working folder first.
    // False when the item is refused.
    bool acceptDropOfURLAcceptable(const QUrl &url, int n);

    // The name a copy of `fileName` gets in `folder`: the part before the extension cut to
    // kMaxNameCharacters (and to kMaxNameBytes for the whole name), then "name-1.ext",
    // "name-2.ext"... while that name is taken.
    static QString copyNameFor(const QString &fileName, const QString &folder);
    // Copies a regular file of at most maxBytes into folder (made when missing) under
    // copyNameFor; the copy's path, or empty with the reason in errorText.
    static QString copyDroppedFileInto(const QString &source, const QString &folder, qint64 maxBytes,
                                       QString *errorText = nullptr);

    void advanceWebVideo();
    void rewindWebVideo();

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void childEvent(QChildEvent *event) override;

private:
    bool localFileWarningAccepted();

    QPointer<WKTabButton> m_owner;
};
