#pragma once
#include <QColor>
#include <QString>
#include <QVariantMap>

#include "ItemInfoPopover.h"

class FileTable;
class PopoverText;
class QCheckBox;
class QLineEdit;

// The assignment popover: title, description, due date, "Reminder" and "Completed", and the
// attachment table of the assignment folder. Writes the folder's "metadata.xml" on close. The
// timeline keeps one for existing assignments and makes a fresh one for each new assignment;
// main thread.
class AssignmentDialog : public ItemInfoPopover
{
    Q_OBJECT
public:
    // initWithPath:owner:name:date:text:color:fromSource:type: — a new assignment
    // "<path>/<name>" (name: a fresh "<UUID>.assignment" unless given); shown at once when a
    // source is given. Without a path the popover waits for setStoragePath...
    AssignmentDialog(const QString &path, ItemDialogOwner *owner, const QString &name = {},
                     QWidget *source = nullptr, bool reminder = false, QObject *parent = nullptr);

    // Loads the assignment whose "metadata.xml" is `metadataPath` and, with a source, shows it.
    void setStoragePathOwnerFromSourceSourceRect(const QString &metadataPath, ItemDialogOwner *owner,
                                                 QWidget *source, const QRect &anchor = {});

    QString path() const { return m_path; }
    QString name() const { return m_name; }
    QLineEdit *title() const { return m_title; }
    PopoverText *txt() const { return m_txt; }
    QCheckBox *type() const { return m_type; }
    QCheckBox *completed() const { return m_completed; }
    FileTable *instructionFiles() const { return m_instructionFiles; }
    QColor col() const { return m_col; }

protected:
    bool reminderRequested() const override;
    void fallBackFromReminder() override;
    void layout(bool withReminder) override;
    QSize contentSize(bool withReminder) const override;
    int paneHeight() const override { return 106; }
    QString storedEventID() const override { return m_eventID; }
    void focusFirst() override;
    void save() override;

private:
    QCheckBox *m_type = nullptr;
    QString m_eventID;
    QString m_path; // the subject folder of a new assignment, the assignment folder of a loaded one
    QLineEdit *m_title = nullptr;
    PopoverText *m_txt = nullptr;
    QString m_name;
    QColor m_col = Qt::black; // kept, not edited
    FileTable *m_instructionFiles = nullptr;
    QCheckBox *m_completed = nullptr;
    QVariantMap m_loaded;
    bool m_readable = true;
    bool m_paneRemoved = false;
};
