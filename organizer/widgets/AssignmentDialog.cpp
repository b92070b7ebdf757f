/*
 * Edits one assignment or reminder in a popover: title, description, date, completion and attached
 * files. The constructor prepares a new item, while setStoragePathOwnerFromSourceSourceRect()
 * loads an existing one from its metadata file. save() builds on the loaded properties, settles
 * the reminder event and writes metadata.xml into the item's folder, then has the owner reload.
 */
#include "AssignmentDialog.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

#include "EventView.h"
#include "FileTable.h"
#include "ItemMetadata.h"
#include "OrganizerLog.h"
#include "PopoverText.h"
#include "SubjectItem.h"

AssignmentDialog::AssignmentDialog(const QString &path, ItemDialogOwner *owner, const QString &name,
                                   QWidget *source, bool reminder, QObject *parent)
    : ItemInfoPopover(300, 300, parent), m_path(path),
      m_name(name.isEmpty() ? SubjectItem::newItemName("assignment") : name)
{
    m_owner = owner;
    m_instructionFiles = new FileTable(QRect(0, 0, 290, 90), m_background);
    m_instructionFiles->setName(tr("Drag Assignment Files Here"));
    m_instructionFiles->setOwner(this);
    m_txt = new PopoverText(m_background, false);
    m_txt->setPlaceholderText(tr("Assignment description"));
    m_title = new QLineEdit(m_background);
    m_title->setPlaceholderText(tr("Assignment Title"));
    connect(m_title, &QLineEdit::returnPressed, this, &ItemInfoPopover::done);
    m_type = new QCheckBox(tr("Reminder"), m_background);
    m_type->setChecked(reminder);
    connect(m_type, &QCheckBox::clicked, this, &ItemInfoPopover::typeChange);
    m_completed = new QCheckBox(tr("Completed"), m_background);
    if (!path.isEmpty()) {
        // For a new item the drop folder is the given path plus the item's name; for a loaded one
        // it is the folder that holds the metadata file.
        m_instructionFiles->setDropPath(path + QLatin1Char('/') + m_name);
        m_instructionFiles->loadFromDropPath();
    }
    layout(false);
    if (source)
        show(source, {});
}

void AssignmentDialog::setStoragePathOwnerFromSourceSourceRect(const QString &metadataPath,
                                                               ItemDialogOwner *owner, QWidget *source,
                                                               const QRect &anchor)
{
    const QFileInfo info(metadataPath);
    m_path = info.absolutePath();
    m_name = info.fileName();
    m_owner = owner;
    const std::optional<QVariantMap> dict = ItemMetadata::read(metadataPath);
    // Remembered so that save() refuses to write: the fields shown for unreadable metadata are
    // blank and would replace the real contents.
    m_readable = dict.has_value();
    m_loaded = dict.value_or(QVariantMap());
    m_eventID = m_loaded.value(QStringLiteral("eventID")).toString();
    setShownDate(ItemMetadata::creationDate(m_loaded));
    m_completed->setChecked(ItemMetadata::integer(m_loaded, "completed") != 0);
    m_col = ItemMetadata::colour(m_loaded);
    m_instructionFiles->setDropPath(m_path);
    m_instructionFiles->loadFromDropPath();
    m_txt->setPlainText(m_loaded.value(QStringLiteral("fulltext")).toString());
    m_title->setText(m_loaded.value(QStringLiteral("title")).toString());
    forgetReminderPane();
    m_type->setChecked(ItemMetadata::integer(m_loaded, "isAssignment") == 2);
    // Called by hand because setChecked() does not emit clicked, so the layout would not follow
    // the loaded type.
    typeChange();
    if (source)
        show(source, anchor);
}

bool AssignmentDialog::reminderRequested() const
{
    return m_type->isChecked();
}

void AssignmentDialog::fallBackFromReminder()
{
    m_type->setChecked(false);
    // Without this the next save would hand the old event's id to reminderStep() for an item that
    // is no longer a reminder.
    m_eventID.clear();
}

QSize AssignmentDialog::contentSize(bool withReminder) const
{
    return QSize(300, withReminder ? 411 : 300);
}

void AssignmentDialog::layout(bool withReminder)
{
    if (withReminder)
        m_paneRemoved = true; // the next layout without the pane is the lower one
    const int table = withReminder ? 151 : 40;
    // The pane adds 111 throughout: height 300 to 411, table 40 to 151, text 135 to 246. Before
    // any pane has been shown the text sits at 140, so the date row ends at 295 of 300; after a
    // pane is removed it ends at 290.
    const int text = withReminder ? 246 : (m_paneRemoved ? 135 : 140);
    place(m_instructionFiles, 5, table, 290, 90);
    place(m_txt, 5, text, 290, 93);
    place(m_title, 5, text + 93 + 5, 290, 22);
    place(m_date, 5, text + 93 + 5 + 22 + 10, 290, 25);
    place(m_type, 5, 10, 120, 22);
    place(m_completed, 125, 10, 120, 22);
    place(m_submit, 235, 5, 60, 30);
}

void AssignmentDialog::focusFirst()
{
    m_title->setFocus();
}

void AssignmentDialog::save()
{
    const QString title = m_title->text();
    const QString text = m_txt->toPlainText();
    // An open reminder pane is enough to save, even when title and text are both empty.
    const bool pane = m_ev && m_ev->parentWidget() == m_background;
    if (text.isEmpty() && title.isEmpty() && !pane)
        return;
    const QString folder = m_instructionFiles->dropPath();
    if (!m_readable || folder.isEmpty()) {
        qCWarning(lcOrganizer) << "assignment not saved: it was not available when opened" << folder;
        if (m_owner)
            m_owner->reload();
        return;
    }
    if (!QFileInfo::exists(folder) && !QDir().mkpath(folder))
        qCWarning(lcOrganizer) << "cannot create assignment folder" << folder;
    QVariantMap dict = ItemMetadata::assignmentDictionary(m_loaded, title, text, shownDate(), m_col,
                                                          m_type->isChecked(), m_completed->isChecked());
    // Runs before the write, so the file gets the id that results. An empty id removes the key, so
    // no old event stays linked.
    const QString id = reminderStep(m_eventID, title);
    if (id.isEmpty())
        dict.remove(QStringLiteral("eventID"));
    else
        dict.insert(QStringLiteral("eventID"), id);
    m_eventID = id;
    // m_loaded follows only a successful write, so the next save still starts from what the file
    // holds.
    if (ItemMetadata::write(folder + QStringLiteral("/metadata.xml"), dict))
        m_loaded = dict;
    if (m_owner)
        m_owner->reload();
}
