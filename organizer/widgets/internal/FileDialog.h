#pragma once
#include <QString>

#include "ItemDialog.h"

class QLabel;

// The attached-file popover: title, notes and date of a file item, with the attached file's
// icon. Writes the item folder's "metadata.xml" on close, keeping every key it does not edit.
// One per timeline, reused for each file item; main thread.
class FileDialog : public ItemDialog
{
    Q_OBJECT
public:
    explicit FileDialog(QObject *parent = nullptr);

    // Loads the item folder `path` (attached file `dataFile`, metadata file `metadataFile`) and,
    // with a source, shows the popover beside `anchor`.
    void setStoragePathOwnerDataFileMetadataFileFromSourceSourceRect(
        const QString &path, ItemDialogOwner *owner, const QString &dataFile, const QString &metadataFile,
        QWidget *source, const QRect &anchor = {});

protected:
    void layout(bool withReminder) override;
    void save() override;

private:
    QLabel *m_icon = nullptr;
};
