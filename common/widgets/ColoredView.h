#pragma once
#include <QColor>
#include <QPointer>
#include <QWidget>

#include "WindowDragHandle.h"

class QAction;

// What a ColoredView passes its menu commands to: the note (or the subject list) that owns the
// view. Every command takes the menu item or control that sent it (may be null). Defaults do
// nothing and refuse validation, so an owner implements only what it handles. An implementer must
// also be a QObject: ColoredView keeps it through a QPointer.
class ColoredViewOwner
{
public:
    virtual ~ColoredViewOwner() = default;

    virtual void find(QObject *) {}
    virtual void findNext(QObject *) {}
    virtual void findPrev(QObject *) {}
    virtual void findSelection(QObject *) {}
    virtual void scrollToSelection(QObject *) {}
    virtual void printDocument(QObject *) {}
    virtual void selectAll(QObject *) {}
    virtual void copy(QObject *) {}
    virtual void close(QObject *) {}
    virtual void highlightSelected(QObject *) {}
    virtual void undoCleanly(QObject *) {}
    virtual void redoCleanly(QObject *) {}
    virtual bool validateMenuItem(QAction *) { return false; }
    virtual bool validateUserInterfaceItem(QAction *) { return false; }
    // Asked of the view's current note.
    virtual bool isDocumentEdited() const { return false; }
};

// A view that fills itself with one colour (none when the colour is fully transparent), drags its
// window when pressed on its background, and routes menu commands to its owner. Base of the
// subject timeline view and the note's top bar. Main thread.
//
// The least width it takes is QWidget's minimumWidth (0, the default, means none): geometry
// requests below it are raised to it.
class ColoredView : public QWidget
{
public:
    explicit ColoredView(QWidget *parent = nullptr);

    QColor bgColor() const { return m_bgColor; } // white initially
    void setBgColor(const QColor &color);

    // owner and currentNote are not owned; they read as null once their object is gone.
    ColoredViewOwner *owner() const;
    void setOwner(QObject *owner);
    QObject *currentNote() const { return m_currentNote; }
    void setCurrentNote(QObject *note) { m_currentNote = note; }

    // The owner's answers; false without an owner (or a current note).
    bool validateMenuItem(QAction *item) const;
    bool validateUserInterfaceItem(QAction *item) const;
    bool isDocumentEdited() const;

    // Where a menu command from widget goes: the owner of the nearest ColoredView that is widget or
    // one of its ancestors and has an owner; null when there is none. Menu actions call the
    // command on the answer (commandOwnerFor(focusWidget())->findNext(action)).
    static ColoredViewOwner *commandOwnerFor(QWidget *widget);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QColor m_bgColor = Qt::white;
    QPointer<QObject> m_owner;
    QPointer<QObject> m_currentNote;
    WindowDragHandle m_drag;
};
