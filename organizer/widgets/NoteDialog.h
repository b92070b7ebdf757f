#pragma once
#include <QString>

#include "ItemDialog.h"

class MyDocument;
class QLabel;

// The note info popover: a note's file name and date in its subject. On close it renames the
// note after the name shown and rewrites its item keys, in the open document when the note is
// open and inside the note archive (NoteInfoRewrite). One per timeline, reused for each note;
// main thread.
class NoteDialog : public ItemDialog
{
    Q_OBJECT
public:
    explicit NoteDialog(QObject *parent = nullptr);

    // Loads the note file `path` (`dataFile` is the same file) and, with a source, shows the
    // popover beside `anchor`.
    void setStoragePathOwnerDataFileFromSourceSourceRect(const QString &path, ItemDialogOwner *owner,
                                                         const QString &dataFile, QWidget *source,
                                                         const QRect &anchor = {});

    QLabel *icon() const { return m_icon; }
    QString iconName() const { return m_iconName; }

protected:
    void layout(bool withReminder) override;
    void save() override;

private:
    MyDocument *openDocument() const;

    QLabel *m_icon = nullptr;
    QString m_iconName;
};
