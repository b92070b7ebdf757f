#pragma once
#include <QString>
#include <QVariantMap>
#include <optional>

#include "ItemInfoPopover.h"

class PopoverText;
class QComboBox;
class QLabel;
class QLineEdit;

// The link popover: title, address, notes and date of a link item. Writes the link folder's
// "metadata.xml" on close, keeping every key it does not edit. One per timeline, reused for each
// link; main thread.
class WebDialog : public ItemInfoPopover
{
    Q_OBJECT
public:
    explicit WebDialog(QObject *parent = nullptr);

    // Loads the link folder `path` (its metadata file `metadataFile`, the address `address`) and,
    // with a source, shows the popover beside `anchor`.
    void setStoragePathOwnerDataFileMetadataFileFromSourceSourceRect(
        const QString &path, ItemDialogOwner *owner, const QString &address, const QString &metadataFile,
        QWidget *source, const QRect &anchor = {});

    QString path() const { return m_path; }
    QLineEdit *title() const { return m_title; }
    QLineEdit *webURL() const { return m_webURL; }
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
    QLineEdit *m_webURL = nullptr;
    QComboBox *m_type = nullptr;
    QLabel *m_titleLabel = nullptr;
    QLabel *m_urlLabel = nullptr;
    QString m_path;
    PopoverText *m_txt = nullptr;
    QString m_metaPath;
    QString m_dataPath;
};
