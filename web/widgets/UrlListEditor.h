#pragma once
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

#include "UrlListStore.h"

class QLabel;
class QPushButton;
class QTableView;
class UrlListModel;

// The editor of one BookmarkEntry list: a table of titles and addresses edited in place, with
// buttons to add, move and delete entries and Done. It serves the global list (a window of its
// own made by the menus; no Done button), a subject's "bookmarks.xml" (one window per subject
// folder, kept for the rest of the run) and a note's own history or bookmarks (a sheet on the
// note's window). Every change is stored at once where the list lives (the note's lists go back to
// its pane and are saved with the note) and the menus are told. Main thread.
class UrlListEditor : public QWidget
{
    Q_OBJECT
public:
    explicit UrlListEditor(std::unique_ptr<UrlListStore> store, QWidget *parent = nullptr);
    ~UrlListEditor() override;

    // The editor's window for a subject folder: made on first use, then shown again as it was left.
    // `made` (optional) tells whether the window was made by this call, for its first placing.
    static UrlListEditor *showEditorFor(const QString &classPath, bool *made = nullptr);
    // A note's own list as a sheet on its window; done() runs when the sheet has ended. The sheet
    // deletes itself.
    static UrlListEditor *presentSheet(QWidget *noteWindow, std::unique_ptr<UrlListStore> store,
                                       const QString &title, std::function<void()> done = {});
    // Told after every stored change, with the kind of list that changed (the menus rebuild).
    static void setListChangedHook(std::function<void(UrlListStore::Kind)> hook);

    UrlListModel *urlList() const { return m_model; }
    QTableView *table() const { return m_table; }
    QPushButton *doneButton() const { return m_done; }
    QPushButton *addButton() const { return m_add; }
    QPushButton *deleteButton() const { return m_deleteButton; }
    QPushButton *moveUpButton() const { return m_moveUp; }
    QPushButton *moveDownButton() const { return m_moveDown; }
    bool editingBookmarks() const { return m_editingBookmarks; }
    QString classPath() const;
    // The line that says why the stored list could not be read, or why an address just entered
    // was not taken; hidden otherwise.
    QLabel *problemLabel() const { return m_problem; }

public slots:
    // The global editor: no Done button (its window's close box closes it).
    void setEditingBookmarks();
    // Shows the stored list again (the global list changed elsewhere).
    void reloadBookmarks();
    // Done: ends the sheet, or hides the editor's own window.
    void closeThis();
    void deleteSelected();
    // Adds an entry at the end and starts editing its title.
    void addEntry();
    void moveUp();
    void moveDown();

private:
    void selectionChanged();
    void moveSelected(int step);
    void selectRow(int row);
    void showProblem();
    void reportFailure(const QString &errorText);

    UrlListModel *m_model = nullptr;
    QTableView *m_table = nullptr;
    QPushButton *m_done = nullptr;
    QPushButton *m_add = nullptr;
    QPushButton *m_deleteButton = nullptr;
    QPushButton *m_moveUp = nullptr;
    QPushButton *m_moveDown = nullptr;
    QLabel *m_problem = nullptr;
    bool m_editingBookmarks = false;
};
