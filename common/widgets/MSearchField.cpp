/*
 * Turns numbered find commands into calls on the owner, looked up afresh each time. With no owner,
 * or one already destroyed, a command does nothing.
 */
#include "MSearchField.h"

#include <QShowEvent>
#include <utility>

MSearchField::MSearchField(QWidget *parent) : QLineEdit(parent) {}

void MSearchField::showEvent(QShowEvent *event)
{
    // exchange() returns the old flag while setting it, so only the first show enables the button;
    // hiding and showing again leaves its state alone.
    if (!std::exchange(m_shownOnce, true))
        setClearButtonEnabled(true);
    QLineEdit::showEvent(event);
}

MSearchFieldOwner *MSearchField::owner() const
{
    return dynamic_cast<MSearchFieldOwner *>(m_owner.data());
}

void MSearchField::setOwner(QObject *owner)
{
    Q_ASSERT(!owner || dynamic_cast<MSearchFieldOwner *>(owner));
    m_owner = owner;
}

void MSearchField::performFindPanelAction(int tag, QObject *sender)
{
    switch (tag) {
    case ShowFindPanel:
    case FindNextAction:
        findNext(sender);
        break;
    case FindPreviousAction:
        findPrev(sender);
        break;
    default:
        break;
    }
}

void MSearchField::findNext(QObject *sender)
{
    if (MSearchFieldOwner *target = owner())
        target->findNext(sender);
}

void MSearchField::findPrev(QObject *sender)
{
    if (MSearchFieldOwner *target = owner())
        target->findPrev(sender);
}
