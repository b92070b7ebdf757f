#pragma once
#include <QString>

#include "ItemDialog.h"

class QLabel;
class QLineEdit;

// The link popover: title, address, notes and date of a link item. Writes the link folder's
// "metadata.xml" on close, keeping every key it does not edit. One per timeline, reused for each
// link; main thread.
class WebDialog : public ItemDialog
{
    Q_OBJECT
public:
    explicit WebDialog(QObject *parent = nullptr);

    // Loads the link folder `path` (its metadata file `metadataFile`, the address `address`) and,
    // with a source, shows the popover beside `anchor`.
    void setStoragePathOwnerDataFileMetadataFileFromSourceSourceRect(
        const QString &path, ItemDialogOwner *owner, const QString &address, const QString &metadataFile,
        QWidget *source, const QRect &anchor = {});

    QLineEdit *webURL() const { return m_webURL; }

protected:
    void layout(bool withReminder) override;
    void save() override;

private:
    QLineEdit *m_webURL = nullptr;
    QLabel *m_titleLabel = nullptr;
    QLabel *m_urlLabel = nullptr;
};
