#pragma once
#include <QColor>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <QWidget>

class NoteButton;
#include <QMenu>
class QPainter;

// What an item button asks of the timeline that owns it. Implemented by TimelineView; main thread.
class NoteButtonTarget
{
public:
    virtual ~NoteButtonTarget() = default;
    virtual void btnPressed(NoteButton *button) = 0;
    virtual void showInfoFor(NoteButton *button) = 0;
    virtual void markCompleted(NoteButton *button) = 0;
    // The ItemRecord of the button; null when the button is in neither list.
    virtual const QVariantMap *metadataForClassButton(NoteButton *button) = 0;
    // True when the owner took a delete over (several rows selected in its list).
    virtual bool handleMultipleDelete() = 0;
    // The button's context menu, made on first use and set on the button; null for none.
    virtual QMenu *menuForButton(NoteButton *button)
    {
        Q_UNUSED(button);
        return nullptr;
    }
    virtual void reload() = 0;
};

// One item of a subject on its timeline: kind icon and name in the item's colour, shortened with
// "..." to fit, a glow while it matches a search, an info button while hovered; a click asks the
// owner to open the item, a drag carries it out, the context menu (built by the owner) edits,
// exports, completes or deletes it. Not a widget of its own: a subject may list ten thousand
// items, and sibling widgets cost each other clipping work on every paint. The view that is its
// Qt parent (TimelineView) places, paints and hit-tests it and passes its mouse events on.
// Geometry is in the view's coordinates (y down); the owner converts. Main thread.
class NoteButton : public QObject
{
    Q_OBJECT
public:
    explicit NoteButton(const QRect &frame, QObject *parent = nullptr);
    ~NoteButton() override;

    QImage icon() const { return m_icon; }
    void setIcon(const QImage &icon);
    QString filename() const { return m_filename; }
    void setFilename(const QString &path) { m_filename = path; }
    QString displayName() const { return m_displayName; }
    QString displayname() const { return m_displayName; }
    void setDisplayName(const QString &name);
    QString fittedDisplay() const { return m_fittedDisplay; }
    QString kind() const { return m_kind; }
    void setKind(const QString &kind) { m_kind = kind; }
    NoteButtonTarget *target() const { return m_target; }
    void setTarget(NoteButtonTarget *target) { m_target = target; }
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    float highlight() const { return m_highlight; }
    void setHighlight(float level);
    bool shouldHighlight() const { return m_shouldHighlight; }
    void setShouldHighlight(bool on) { m_shouldHighlight = on; }
    bool isAssignment() const { return m_isAssignment; }
    void setIsAssignment(bool on) { m_isAssignment = on; }
    double date() const { return m_date; }
    void setDate(double date) { m_date = date; }
    // The owner's menu, shown on a right click and by the info button; not owned. Until one is set
    // the target is asked for it when it is to be shown.
    void setMenu(QMenu *menu) { m_menu = menu; }
    QMenu *menu() const { return m_menu; }

    // The frame in the view, its width fitted to the name first when the view placed it anew.
    QRect geometry() const;
    int x() const { return geometry().x(); }
    int y() const { return geometry().y(); }
    int width() const { return geometry().width(); }
    int height() const { return m_frame.height(); }
    QRect rect() const { return QRect(QPoint(0, 0), geometry().size()); }
    // Does nothing when the frame is already that rectangle.
    void setFrame(const QRect &frame);
    // Where the view's layout puts the button before its width is fitted; the fitted frame lies
    // within it. The fitting waits until the frame is read, so a layout of thousands of buttons
    // measures the names of those drawn or touched only.
    void place(const QRect &target);
    QRect placedFrame() const { return m_placed; }
    // The view that shows the button (its Qt parent); null for a button on its own.
    QWidget *view() const;
    QWidget *window() const;
    QPoint mapToGlobal(const QPoint &at) const;
    // Asks the view to paint the button again.
    void update();
    // Paints the button at its frame with the view's painter.
    void paint(QPainter &painter);
    // Fits the width to the name once the owner has placed the button; an assignment keeps its
    // right edge at x = 270.
    void adjustWidth();
    // Shortens the fitted text until it fits the available width (what drawing does first).
    void fitText();
    // Whether the view's info button shows for this button (hovered).
    bool infoVisible() const;
    void setInfoVisible(bool on) { m_infoVisible = on; }
    // The offset of the info button from the button's right edge, in pixels.
    int infoInset() const;

    // Menu commands. `delete` and `export` are words of the language, hence the longer names.
    void editInfo();
    void markCompleted();
    void exportItem();
    void deleteItem();
    void silentDelete();
    // Opens the menu below the info button at `below` (global coordinates).
    void info(const QPoint &below);

    // The URL that stands for the item outside the program: a link's address, a file item's
    // attached file, else the item's own file; empty when there is none.
    QUrl pathForExport() const;
    // The file an export copies: the attached file of a file item, else the item itself.
    QString exportSource() const;
    // Copies source to destination, replacing what the user agreed to replace only once the copy
    // is complete. False with the reason when anything fails; the old destination then stays. An
    // item of the shared folder not yet here is handed to the download window instead.
    static bool copyForExport(const QString &source, const QString &destination, QString *errorText);

    // Metrics from the frame height: icon size, font and the allowance beside the name.
    float iconSize() const { return 0.75f * static_cast<float>(height()); }
    QFont textFont() const;
    double nameAllowance() const;

    // The view's mouse events over the button, passed on by it.
    void mousePressEvent(QMouseEvent *event);
    void mouseMoveEvent(QMouseEvent *event);
    void mouseReleaseEvent(QMouseEvent *event);
    void contextMenuEvent(const QPoint &globalPos);

private:
    void fitPlaced() const;
    void startDrag();
    QMenu *ownerMenu(); // the menu set, else the target's
    QString memoText() const;
    QString eventIdentifier() const; // the reminder of an assignment-side item

    QImage m_icon;
    QString m_filename;
    QString m_displayName;
    QString m_fittedDisplay;
    QString m_kind;
    NoteButtonTarget *m_target = nullptr;
    bool m_darken = false;
    bool m_shouldHighlight = false;
    float m_highlight = 0;
    bool m_isAssignment = false;
    QColor m_color = Qt::black;
    bool m_dragging = false;
    bool m_infoVisible = false;
    QRect m_frame;
    QRect m_placed;            // the layout's target; empty until the view places the button
    bool m_fitPending = false; // placed anew, width not fitted yet
    QPointer<QMenu> m_menu;
    double m_date = 0;
};
