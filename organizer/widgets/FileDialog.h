#pragma once
#include <QString>
#include <QVariantMap>
#include <optional>

#include "ItemInfoPopover.h"

class PopoverText;
class QComboBox;
class QLabel;
class QLineEdit;

// The attached-file popover: title, notes and date of a file item, with the attached file's
// icon. Writes the item folder's "metadata.xml" on close, keeping every key it does not edit.
// One per timeline, reused for each file item; main thread.
class FileDialog : public ItemInfoPopover
{
    Q_OBJECT
public:
    explicit FileDialog(QObject *parent = nullptr);

    // Loads the item folder `path` (attached file `dataFile`, metadata file `metadataFile`) and,
    // with a source, shows the popover beside `anchor`.
    void setStoragePathOwnerDataFileMetadataFileFromSourceSourceRect(
        const QString &path, ItemDialogOwner *owner, const QString &dataFile, const QString &metadataFile,
        QWidget *source, const QRect &anchor = {});

    QString path() const { return m_path; }
    QLineEdit *title() const { return m_title; }
    PopoverText *txt() const { return m_txt; }
    QComboBox *type() const { return m_type; }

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
    std::optional<QVariantMap> m_dict;
    QLineEdit *m_title = nullptr;
    QLabel *m_icon = nullptr;
    QComboBox *m_type = nullptr;
    QString m_path;
    PopoverText *m_txt = nullptr;
    QString m_metaPath;
    QString m_dataPath;
};
