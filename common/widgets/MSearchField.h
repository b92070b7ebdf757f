#pragma once
#include <QLineEdit>
#include <QPointer>

class QAction;
class QShowEvent;

// What an MSearchField passes its find commands to (the PDF pane). Must also be a QObject.
class MSearchFieldOwner
{
public:
    virtual ~MSearchFieldOwner() = default;
    virtual void findNext(QObject *sender) = 0;
    virtual void findPrev(QObject *sender) = 0;
};

// The search field of a pane: the find menu's commands reach the pane through it. Its clear
// button comes when it first shows: the button's image is the first picture a launch would read
// from a file, which loads every image-format plugin. Main thread.
class MSearchField : public QLineEdit
{
public:
    // The find menu's command tags.
    enum FindPanelAction
    {
        ShowFindPanel = 1,
        FindNextAction = 2,
        FindPreviousAction = 3
    };

    explicit MSearchField(QWidget *parent = nullptr);

    // Not owned; reads as null once its object is gone.
    MSearchFieldOwner *owner() const;
    void setOwner(QObject *owner);

    bool usesFindPanel() const { return true; }
    bool validateMenuItem(QAction *) const { return true; }

    // 1 (show the find panel) and 2 search forward, 3 backward; other tags do nothing.
    void performFindPanelAction(int tag, QObject *sender = nullptr);
    void findNext(QObject *sender = nullptr);
    void findPrev(QObject *sender = nullptr);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QPointer<QObject> m_owner;
    bool m_shownOnce = false;
};
