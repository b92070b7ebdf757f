#pragma once
#include <QString>
#include <QVariantMap>

#include "ItemInfoPopover.h"

class MyDocument;
class QComboBox;
class QLabel;
class QLineEdit;

// The note info popover: a note's file name and date in its subject. On close it renames the
// note after the name shown and rewrites its item keys, in the open document when the note is
// open and inside the note archive (NoteInfoRewrite). One per timeline, reused for each note;
// main thread.
class NoteDialog : public ItemInfoPopover
{
    Q_OBJECT
public:
    explicit NoteDialog(QObject *parent = nullptr);

    // Loads the note file `path` (`dataFile` is the same file) and, with a source, shows the
    // popover beside `anchor`.
    void setStoragePathOwnerDataFileFromSourceSourceRect(const QString &path, ItemDialogOwner *owner,
                                                         const QString &dataFile, QWidget *source,
                                                         const QRect &anchor = {});

    QString path() const { return m_path; }
    QLineEdit *title() const { return m_title; }
    QComboBox *type() const { return m_type; }
    QLabel *icon() const { return m_icon; }
    QString iconName() const { return m_iconName; }

protected:
    bool reminderRequested() const override;
    void fallBackFromReminder() override;
    void layout(bool withReminder) override;
    QSize contentSize(bool withReminder) const override;
    int paneHeight() const override { return 86; }
    QString storedEventID() const override;
    void focusFirst() override;
    void save() override;

private:
    MyDocument *openDocument() const;

    QVariantMap m_dict;
    bool m_readable = false; // the archive's properties were read
    QLineEdit *m_title = nullptr;
    QLabel *m_icon = nullptr;
    QString m_iconName;
    QComboBox *m_type = nullptr;
    QString m_path;
    QString m_dataPath;
};
