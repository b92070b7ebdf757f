#pragma once
#include <QObject>
#include <QPointer>
#include <memory>

#include "ClassList.h"

class IconView;
class QCheckBox;
class QLineEdit;
class QListWidget;
class QWidget;

// The window in which the user makes a subject: a name, one of eight icons and "Store in iCloud".
// One per press of the list's add button; it deletes itself when its window closes. Main thread.
class AddAWindowController : public QObject
{
    Q_OBJECT
public:
    explicit AddAWindowController(ClassList *owner, QObject *parent = nullptr);
    ~AddAWindowController() override;

    ClassList *owner() const { return m_owner; }
    QWidget *window() const { return m_window.get(); }
    QLineEdit *name() const { return m_name; }
    QListWidget *icons() const { return m_icons; }
    QCheckBox *iCloud() const { return m_iCloud; }
    // The grid's cells in the order of subjectIconNames(); owned by the grid.
    const QList<IconView *> &icnViews() const { return m_icnViews; }

    // Fills the window and brings it up with the name field focused.
    void windowControllerDidLoadNib();
    void toggleiCloud();
    void done();
    void cancel();

private:
    void finish();

    QPointer<ClassList> m_owner;
    std::unique_ptr<QWidget> m_window;
    QLineEdit *m_name = nullptr;
    QListWidget *m_icons = nullptr;
    QCheckBox *m_iCloud = nullptr;
    QList<IconView *> m_icnViews;
};
