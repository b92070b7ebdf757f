#pragma once
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <atomic>
#include <memory>
#include <vector>

#include "ColoredView.h"
#include "ItemInfoPopover.h"
#include "NoteButton.h"
#include "TimelineViewModel.h"

class AssignmentDialog;
class BlurbDialog;
class FileDialog;
class NoteDialog;
class WebDialog;
class QMenu;
class QTableWidget;
class QThread;
class QTimer;
class QToolButton;
class UserDefaults;

// What the timeline asks of the subject pane that owns it (its ColoredView owner).
class TimelineOwner
{
public:
    virtual ~TimelineOwner() = default;
    virtual void resetTLVHeight() = 0;
    virtual void setListMode(bool listMode) = 0;
};

// One subject's items as a dated vertical timeline (ordinary items right of the axis,
// assignments left, each button joined to its date) or as a sortable three-column list. Holds
// the TimelineViewModel and one NoteButton per item, which this view paints and hit-tests itself
// (only those in the painted area are drawn). Made by ClassProj, whose view holds it in a
// scroll area. Main thread, except reload(), which any thread may call.
//
// The drawing is laid out with y growing upward from the bottom edge, as the stored geometry is
// stated; flip() turns such a rectangle into Qt's coordinates.
class TimelineView : public ColoredView,
                     public TimelineModelListener,
                     public NoteButtonTarget,
                     public ItemDialogOwner
{
    Q_OBJECT
public:
    // initWithFrame:class:
    TimelineView(const QRect &frame, const QString &classPath, QWidget *parent = nullptr);
    ~TimelineView() override;

    TimelineViewModel &model() { return *m_model; }
    QString classPath() const { return m_model->classPath(); }
    QString className() const override { return m_model->className(); }
    bool hasAssignments() const { return m_model->hasAssignments(); }

    // Rescans the folder; from another thread the scan starts on the main thread 0.01 s later and
    // lists the folder in the background.
    void reload() override;
    // Whether a listing of the folder on a worker is under way (the first one starts with the
    // view); its items show as they are taken.
    bool isListing() const;
    void searchFor(const QString &search);
    void setListMode(bool listMode);
    // Where the per-subject list choice is kept; the standard defaults unless set.
    void setDefaults(UserDefaults *defaults) { m_defaults = defaults; }
    bool listMode() const { return m_listMode; }
    void setZoom(float zoom) { m_zoom = zoom; }
    float zoom() const { return m_zoom; }
    double minHeight() const;
    void setDarken(bool darken);
    bool darken() const { return m_model->darken(); }
    // A drag is over the view.
    void setHighlight(bool on);

    NoteButton *buttonFor(const TimelineItem *item) const { return m_buttons.value(item); }
    TimelineItem *itemFor(const NoteButton *button) const;
    // The buttons in the list's order (the shown rows in list mode).
    const std::vector<NoteButton *> &sortedButtons() const;
    QTableWidget *table() const { return m_table; }

    // Places the buttons of both lists; public for the pane and tests. Drawing and hit-testing
    // place them only when the lists, their dates or the height changed since the last time.
    void layoutButtons();
    QRect flip(const QRectF &upward) const;
    // The timeline button under `at` (view coordinates); null over none or in list mode.
    NoteButton *buttonAt(const QPoint &at) const;
    // The button the mouse is over; its info button shows.
    NoteButton *hoveredButton() const { return m_hovered; }

    // NoteButtonTarget
    void btnPressed(NoteButton *button) override;
    void showInfoFor(NoteButton *button) override;
    void markCompleted(NoteButton *button) override;
    const QVariantMap *metadataForClassButton(NoteButton *button) override;
    bool handleMultipleDelete() override;
    QMenu *menuForButton(NoteButton *button) override;

    // Imports one dropped file or web address into the subject; `acceptable` is the number of
    // addresses in the drop (the new item's popover is asked for only when it is 1). False when
    // the address was refused or failed, after telling the user why where there is something to say.
    bool acceptDropOfURLAcceptable(const QUrl &url, int acceptable);

    // The pane's "New Memo" and "New Assignment": a fresh popover beside the sender.
    void addNote();
    void newAss();
    // Opens the memo popover for the memo at `memoPath`, beside its button.
    void launchBlurb(const QString &memoPath);
    // Closes every open item popover at once; each saves.
    void hidePopovers();

    // The item popovers; each is null until an item of its kind is first opened.
    BlurbDialog *blurbDialog() const;
    AssignmentDialog *assignmentDialog() const;
    WebDialog *webDialog() const { return m_webDialog; }
    FileDialog *fileDialog() const { return m_fileDialog; }
    NoteDialog *noteDialog() const { return m_noteDialog; }

    // List mode: the menu for the right-clicked rows, the double action, the sort choice.
    QMenu *tableViewMenuForRows(const QList<int> &rows);
    void openDoc();
    void sortListBy(const QString &key, bool ascending);

public slots:
    // Opens the info popover of the item at `itemFolder` (a memo, assignment, link, file or note
    // of this subject) beside its button; rescans first when the item is not listed yet.
    void openItemPopover(const QString &itemFolder);

signals:
    // A dropped item, or an item whose reminder was clicked, wants its info popover.
    void itemWantsPopover(const QString &itemFolder);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

    // TimelineModelListener
    void itemAdded(TimelineItem *item) override;
    void itemRemoved(TimelineItem *item) override;
    void itemChanged(TimelineItem *item) override;

private:
    // Lists the folder and shows the result before returning.
    void scan();
    // Lists the folder on a worker, then takes what it found in slices (showListingStep).
    void scanInBackground();
    void showListingStep();
    // Brings the buttons, the list and the layout up to date after a scan; `changed` as
    // TimelineViewModel::update answers.
    void showScanned(bool changed);
    void syncButton(NoteButton *button, const TimelineItem *item);
    // Brings the buttons of items added or changed since the last sync up to date.
    void syncUnsynced();
    // Lays the buttons out again before they are next drawn or hit.
    void layoutLater();
    void layoutIfNeeded() const;
    // Makes the menu's actions those of `commands` (ItemMenuCommand values; "" a separator),
    // leaving it as it is when they already are.
    void fillMenu(QMenu *menu, NoteButton *button, const QStringList &commands);
    void rebuildListOrder();
    void layoutTable();
    void startSearchAnimation();
    void updateSearch();
    void headerClicked(int column);
    TimelineOwner *timelineOwner() const;
    void dropAlert(const QString &text);
    NoteButton *buttonForPath(const QString &path) const;
    // Where a popover for the button points: the button, or in list mode the table's row.
    std::pair<QWidget *, QRect> anchorFor(NoteButton *button) const;
    // Shows the info button over `button`, hides it for null.
    void setHovered(NoteButton *button);

    std::unique_ptr<TimelineViewModel> m_model;
    QHash<const TimelineItem *, NoteButton *> m_buttons;
    // The list's order; out of date (m_listOrderDirty) while the timeline shows instead, until asked for.
    mutable std::vector<NoteButton *> m_sortedButtons;
    mutable bool m_listOrderDirty = true;
    QHash<const NoteButton *, TimelineItem *> m_items; // the reverse of m_buttons
    QSet<const TimelineItem *> m_unsynced;             // buttons made since the last sync
    bool m_layoutDirty = true;                         // the buttons' places are out of date
    // The worker listing the folder; it runs until it is done, or stopped and waited for by the
    // destructor.
    QThread *m_lister = nullptr;
    std::shared_ptr<std::atomic<bool>> m_cancelListing = std::make_shared<std::atomic<bool>>(false);
    quint64 m_listingGeneration = 0; // the latest scan started
    bool m_scanAgain = false;        // asked for while the worker ran
    // Takes the next slice of a listing. A timer, not a posted call: the slices then take turns
    // with the other timers and input instead of running back to back.
    QTimer *m_listingStep = nullptr;
    QPointer<NoteButton> m_hovered;
    QPointer<NoteButton> m_pressed; // takes the mouse's events from press to release
    QToolButton *m_info = nullptr;  // child, made at the first hover; over the hovered button
    bool m_listMode = false;
    float m_zoom = 0.1f;
    bool m_highlight = false;
    bool m_tableReady = false;
    QTableWidget *m_table = nullptr; // child; a scroll view of its own
    QTimer *m_searchUpdate = nullptr;
    // Looks again while items are still downloading: the sync tool may have said its last word
    // about an item before it counted as downloaded.
    QTimer *m_downloadRetry = nullptr;
    bool m_cloudScanQueued = false; // a scan for the sync tool's answers is on its way
    // The list's order; newest first until the user picks a column.
    QString m_sortKey = QStringLiteral("date");
    bool m_sortAscending = false;
    bool m_sortChosen = false;
    UserDefaults *m_defaults = nullptr; // not owned
    // Item popovers, children of this view.
    QPointer<BlurbDialog> m_blurbDialog;
    QPointer<AssignmentDialog> m_assignmentDialog;
    WebDialog *m_webDialog = nullptr;
    FileDialog *m_fileDialog = nullptr;
    NoteDialog *m_noteDialog = nullptr;
};
