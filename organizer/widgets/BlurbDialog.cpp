/*
 * Edits one memo in a popover and writes it back to its file as a dictionary. The constructor sets
 * up a new memo, while setStoragePathOwnerFromSourceSourceRect points the same widgets at an
 * existing file; both run typeChange and then show the popover if a source is given. save builds
 * the new dictionary from m_loaded and the shown fields, so m_path, m_name, m_loaded and m_eventID
 * must describe the same memo.
 */
#include "BlurbDialog.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>

#include "EventView.h"
#include "ItemMetadata.h"
#include "OrganizerLog.h"
#include "PopoverText.h"
#include "SubjectItem.h"

BlurbDialog::BlurbDialog(const QString &path, ItemDialogOwner *owner, const QString &name, QWidget *source,
                         int type, QObject *parent)
    : ItemInfoPopover(300, 200, parent), m_path(path),
      m_name(name.isEmpty() ? SubjectItem::newItemName("memo") : name)
{
    m_owner = owner;
    m_txt = new PopoverText(m_background);
    connect(m_txt, &PopoverText::returnPressed, this, &ItemInfoPopover::done);
    m_typeLabel = new QLabel(tr("Type:"), m_background);
    m_typeLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_type = new QComboBox(m_background);
    m_type->addItems({tr("Note"), tr("Reminder")});
    // Keeps the index within the two entries: 5 becomes 1 and -1 becomes 0.
    m_type->setCurrentIndex(std::clamp(type, 0, 1));
    connect(m_type, &QComboBox::activated, this, &ItemInfoPopover::typeChange);
    layout(false);
    // setCurrentIndex does not emit activated, so typeChange has to be called by hand.
    typeChange();
    if (source)
        show(source, {});
}

void BlurbDialog::setStoragePathOwnerFromSourceSourceRect(const QString &memoPath, ItemDialogOwner *owner,
                                                          QWidget *source, const QRect &anchor)
{
    const QFileInfo info(memoPath);
    m_path = info.absolutePath();
    m_name = info.fileName();
    m_owner = owner;
    const std::optional<QVariantMap> dict = ItemMetadata::read(memoPath);
    // A failed read leaves the text empty and m_readable false, which makes save stop before it
    // writes.
    m_readable = dict.has_value();
    m_loaded = dict.value_or(QVariantMap());
    m_eventID = m_loaded.value(QStringLiteral("eventID")).toString();
    setShownDate(ItemMetadata::creationDate(m_loaded));
    m_txt->setPlainText(m_loaded.value(QStringLiteral("fulltext")).toString());
    forgetReminderPane();
    m_type->setCurrentIndex(ItemMetadata::integer(m_loaded, "isAssignment") == 1 ? 1 : 0);
    typeChange();
    if (source)
        show(source, anchor);
}

bool BlurbDialog::reminderRequested() const
{
    return m_type->currentIndex() == 1;
}

void BlurbDialog::fallBackFromReminder()
{
    m_type->setCurrentIndex(0);
}

QSize BlurbDialog::contentSize(bool withReminder) const
{
    return QSize(300, withReminder ? 311 : 200);
}

void BlurbDialog::layout(bool withReminder)
{
    // The same 111 by which contentSize grows, from 200 to 311: the text box goes from 40 to 151,
    // while the type row and the submit button stay put.
    const int lift = withReminder ? 111 : 0;
    place(m_txt, 5, 40 + lift, 290, 120);
    place(m_date, 5, 170 + lift, 290, 25);
    place(m_typeLabel, 5, 10, 40, 18);
    place(m_type, 45, 10, 120, 22);
    place(m_submit, 235, 5, 60, 30);
}

void BlurbDialog::focusFirst()
{
    m_txt->setFocus();
}

void BlurbDialog::save()
{
    const QString text = m_txt->toPlainText();
    const bool pane = m_ev && m_ev->parentWidget() == m_background;
    // Empty text ends the save unless the reminder pane sits in this popover.
    if (text.isEmpty() && !pane)
        return;
    const QString file = m_path + QLatin1Char('/') + m_name;
    if (!m_readable) {
        // Writing now would put the shown (empty) fields over the memo still on its way.
        qCWarning(lcOrganizer) << "memo not saved: it was not available when opened" << file;
        if (m_owner)
            m_owner->reload();
        return;
    }
    QVariantMap dict = ItemMetadata::memoDictionary(m_loaded, text, shownDate(), m_type->currentIndex());
    const QString id = reminderStep(m_eventID, text);
    if (id.isEmpty())
        dict.remove(QStringLiteral("eventID"));
    else
        dict.insert(QStringLiteral("eventID"), id);
    m_eventID = id;
    // After a failed write m_loaded keeps the earlier content as the base for the next save.
    if (ItemMetadata::write(file, dict))
        m_loaded = dict;
    if (m_owner)
        m_owner->reload();
}
