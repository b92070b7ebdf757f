#pragma once
#include <QPointer>
#include <QTableWidget>

class ClassList;
class QMenu;

// The subject list's table: one column of subject rows, a row menu on right-click (which leaves
// the selection alone), in-place renaming, and drops of files on a row or of subject archives
// between rows. Main thread.
class ClassTableView : public QTableWidget
{
    Q_OBJECT
public:
    explicit ClassTableView(ClassList *list, QWidget *parent = nullptr);

    // The row the last menu was built for; every menu command acts on it.
    int lastRowNum() const { return m_lastRowNum; }
    // The row menu for a row (null when the row has no subject); the caller owns it.
    QMenu *menuForRow(int row);
    // Shows the menu of the selected row at the pointer.
    void showMenuInView();

    // Whether a drop at pos lands on a row (else between rows), and which row.
    bool dropIsOnRow(const QPoint &pos, int *row) const;

signals:
    void renameRequested(int row);
    void archiveRequested(int row);
    void iCloudRequested(int row);
    void deleteRequested(int row);
    void exportRequested(int row);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    QPointer<ClassList> m_list;
    int m_lastRowNum = -1;
};
