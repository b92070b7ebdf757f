#pragma once
#include <QObject>
#include <QPointer>
#include <functional>

class KVQNote;
class NotePage;
class QLabel;
class QPalette;
class QWidget;
class UISegmentedControl;
namespace NoteWindowLayout {
struct ContainerFrames;
}

// The row of controls over the page of a note window: the re-stamp clock, the paper styles, the
// list starters, the symbol inserter and the tool modes, and the cloud badge at the right end.
// The controls are children of the page container; this object is a child of the note window,
// which places the row with every layout of the container. Main thread.
class NoteTopBar : public QObject
{
    Q_OBJECT
public:
    // container: the page container (`tmpv`) that holds the controls; alert shows a modal alert
    // over the window. None is owned.
    NoteTopBar(QWidget *container, KVQNote *note, NotePage *page, std::function<void(const QString &)> alert,
               QObject *parent);

    UISegmentedControl *clock() const { return m_clock; }
    UISegmentedControl *paperType() const { return m_paperType; }
    UISegmentedControl *bulletPoint() const { return m_bulletPoint; }
    UISegmentedControl *symbolInserter() const { return m_symbolInserter; }
    UISegmentedControl *playModes() const { return m_playModes; }
    // While the tool modes are lent to the book pane (the page is collapsed), the row leaves
    // them where they are.
    void setPlayModesLent(bool lent) { m_playModesLent = lent; }
    bool playModesLent() const { return m_playModesLent; }

    // Places the controls in the frames of the container's layout; H is the container's height.
    void layOut(const NoteWindowLayout::ContainerFrames &f, double H);

    // The text tools and the text-mode segment in the images of the light or dark appearance.
    void themeChanged(bool dark);
    bool darkAppearance() const { return m_darkAppearance; }
    // The window's palette changed: the images follow when the appearance flipped.
    void paletteChanged(const QPalette &palette);

    // Re-stamp Selection, as the clock button does; an explanation why not comes in an alert.
    void clockPressed();

    // Decides whether a path lies in the shared cloud folder (the application sets the cloud
    // manager's test; none: every file is local). Process-wide; main thread.
    static void setCloudPathTest(std::function<bool(const QString &path)> test);
    // The badge in the row while the note's saved file lies in the cloud folder; removed when it
    // lies elsewhere; left as it is while the note has no saved file. Run after loading and after
    // each save that moves the note.
    void updateICloudBadge();
    QWidget *iCloudBadge() const;

signals:
    // The row changed what it shows (the badge came): the container should be laid out again.
    void relayoutRequested();

private:
    void paperSelectionChanged(int segment);
    void bulletPressed(int segment);
    void symbolPressed();

    QWidget *m_container;
    QPointer<KVQNote> m_note;
    NotePage *m_page;
    std::function<void(const QString &)> m_alert;
    UISegmentedControl *m_clock = nullptr;
    UISegmentedControl *m_paperType = nullptr;
    UISegmentedControl *m_bulletPoint = nullptr;
    UISegmentedControl *m_symbolInserter = nullptr;
    UISegmentedControl *m_playModes = nullptr;
    bool m_playModesLent = false;
    QLabel *m_iCloudBadge = nullptr; // child of the container while shown
    bool m_darkAppearance = false;
};
