#pragma once
#include <QString>
#include <QVariantMap>

#include "ItemInfoPopover.h"

class QComboBox;
class QLabel;
class PopoverText;

// The memo popover: the memo's text, date and type ("Note" or "Reminder", which shows the
// reminder pane). Writes the memo file on close. The timeline keeps one for existing memos and
// makes a fresh one for each new memo; main thread.
class BlurbDialog : public ItemInfoPopover
{
    Q_OBJECT
public:
    // initWithPath:owner:name:date:text:color:fromSource:type: — a new memo in the subject folder
    // `path` (name: a fresh "<UUID>.memo" unless given); shown at once when a source is given.
    BlurbDialog(const QString &path, ItemDialogOwner *owner, const QString &name = {},
                QWidget *source = nullptr, int type = 0, QObject *parent = nullptr);

    // Loads the memo file at `memoPath` and, with a source, shows the popover beside `anchor`.
    void setStoragePathOwnerFromSourceSourceRect(const QString &memoPath, ItemDialogOwner *owner,
                                                 QWidget *source, const QRect &anchor = {});

    QString path() const { return m_path; }
    QString name() const { return m_name; }
    PopoverText *txt() const { return m_txt; }
    QComboBox *type() const { return m_type; }
    QString eventID() const { return m_eventID; }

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
    QLabel *m_typeLabel = nullptr;
    QComboBox *m_type = nullptr;
    PopoverText *m_txt = nullptr;
    QString m_eventID;
    QString m_path; // the subject folder
    QString m_name; // the memo's file name
    QVariantMap m_loaded;
    bool m_readable = true; // false while the memo shown could not be read (not downloaded yet)
};
