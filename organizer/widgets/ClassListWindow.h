#pragma once
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include "ClassList.h"

class ClassTableView;
class QCheckBox;
class QPushButton;

// The subject list window: the table of subjects, "Add A Subject", the gear with the row menu
// and "Show Archived". Selecting a row opens that subject's pane beside the list. Shows the
// alerts of the list's commands. Owns its window; the list itself (ClassList) is not owned.
// Main thread.
class ClassListWindow : public QObject
{
    Q_OBJECT
public:
    explicit ClassListWindow(ClassList *list, QObject *parent = nullptr);
    // The window of the shared list, made and shown on the first call (the first window the
    // user sees) and kept for the life of the process.
    static ClassListWindow &theClassListWindow();
    ~ClassListWindow() override;

    ClassList *classList() const { return m_list; }
    QWidget *window() const { return m_window.get(); }
    ClassTableView *classTable() const { return m_classTable; }
    QCheckBox *showArchivesBox() const { return m_showArchives; }
    QPushButton *settings() const { return m_settings; }

    // Makes the window key and brings it to the front.
    void show();

    // Builds the pane shown beside the selected row (the subject pane); without one selecting a
    // row only records it.
    using PaneFactory = std::function<QWidget *(const QString &classPath)>;
    void setPaneFactory(PaneFactory factory) { m_paneFactory = std::move(factory); }
    QWidget *pane() const { return m_popover.data(); }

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
    void selectionChanged();
    void rowEdited(int row, const QString &text);
    void closePopover();
    void alert(const QString &text);

    QPointer<ClassList> m_list;
    std::unique_ptr<QWidget> m_window;
    ClassTableView *m_classTable = nullptr;
    QCheckBox *m_showArchives = nullptr;
    QPushButton *m_settings = nullptr;
    QPointer<QWidget> m_popover;
    PaneFactory m_paneFactory;
    bool m_filling = false;
};
