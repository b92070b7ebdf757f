#pragma once
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <memory>

#include "ClassList.h"

class ClassProj;
class ClassTableView;
class QCheckBox;
class QMenuBar;
class UserDefaults;
class QPushButton;
class QTableWidgetItem;

// The subject list window: the table of subjects, "Add A Subject", the gear with the row menu
// and "Show Archived". Selecting a row opens that subject's pane (ClassProj) in a popover beside
// the row. Shows the alerts of the list's commands. Owns its window, the popover and the pane
// opened last; the list itself (ClassList) is not owned. Main thread.
class ClassListWindow : public QObject
{
    Q_OBJECT
public:
    explicit ClassListWindow(ClassList *list, QObject *parent = nullptr);
    // The window of the shared list, made and shown on the first call (the first window the
    // user sees) and kept for the life of the process.
    static ClassListWindow &theClassListWindow();
    // The shared window when it has been made; null before.
    static ClassListWindow *existingClassListWindow();
    ~ClassListWindow() override;

    ClassList *classList() const { return m_list; }
    QWidget *window() const { return m_window.get(); }
    ClassTableView *classTable() const { return m_classTable; }
    QCheckBox *showArchivesBox() const { return m_showArchives; }
    QPushButton *settings() const { return m_settings; }
    // The window's menu bar, empty until the application puts its main menu there.
    QMenuBar *menuBar() const { return m_menuBar; }

    // Makes the window key and brings it to the front.
    void show();
    // Opens the subject that holds the item (a path directly in a subject folder) and shows the
    // item on its timeline, asking for its popover. False when it is not listed.
    bool showItem(const QString &itemPath);

    // Where subject panes keep their "View As:" choice; null (the default) is the user's
    // standard defaults. Not owned.
    void setPaneDefaults(UserDefaults *defaults) { m_paneDefaults = defaults; }
    // The popover that shows the subject pane: made at the first selection, kept for the
    // window's life, hidden while no row is selected. Null before the first selection.
    QWidget *popover() const { return m_popover.data(); }
    // The subject pane opened last; it stays (and takes reloads) after its popover is closed.
    // Null before the first selection.
    ClassProj *proj() const { return m_proj.get(); }

    // Where the popover goes for the selected row `row` (as wide as the table's viewport) in a
    // list window whose left edge is listLeft and whose menu bar ends above clearTop: beside the
    // row on the table's right, else to the left of the list; where neither side has room (the
    // list fills the screen), over the list under the row, else over it above the row and below
    // the menu bar. Always wholly inside the screen's area; global coordinates. The answer is
    // `size` high, or less where the room left over the list is lower (the pane then scrolls).
    static QRect popoverFrame(const QRect &row, int listLeft, int clearTop, const QSize &size,
                              const QRect &area);

    // The row title's image: the subject's own icon (dimmed when archived, with a cloud badge in
    // iCloud), else the stock image for its state.
    static QIcon iconedNameIsArchiveIsiCloudPath(bool isArchive, bool isiCloud, const QString &path);

    void btnPressed();
    void showArchives(bool on);
    void showOptions();
    void archiveRow(int row);
    void toggleICloudRow(int row);
    void requestDelete(int row);
    void exportClassNumber(int row);

signals:
    // The window became the active one (the application swaps in the list's menus).
    void classListBecameMain();
    void subjectSelected(const QString &classPath);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void reloadTable();
    // The subject names' font, in the rows and in the editor that renames them.
    QFont rowFont() const;
    void selectionChanged();
    void rowEdited(int row, const QString &text);
    void closePopover();
    // The available area of the screen that holds the list window.
    QRect screenArea() const;
    void limitPopoverToScreen();
    // Moves the popover beside the selected row (popoverFrame in screenArea()).
    void placePopover();
    void alert(const QString &text);

    QPointer<ClassList> m_list;
    std::unique_ptr<QWidget> m_window;
    ClassTableView *m_classTable = nullptr;
    QCheckBox *m_showArchives = nullptr;
    QPushButton *m_settings = nullptr;
    QMenuBar *m_menuBar = nullptr;
    void openProjForRow(QTableWidgetItem *row);
    void reloadProjAt(const QString &classPath);

    QPointer<QWidget> m_popover; // child window of m_window
    std::unique_ptr<ClassProj> m_proj;
    UserDefaults *m_paneDefaults = nullptr;
    bool m_filling = false;
};
