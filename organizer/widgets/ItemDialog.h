#pragma once
#include <QString>
#include <QVariantMap>
#include <optional>

#include "ItemInfoPopover.h"

class QComboBox;
class QLineEdit;

// What the file, link and note popovers share: the item's path, its title field, the hidden type
// control that carries "isAssignment" from the load to the save, and the item's stored keys (none
// when they could not be read). Main thread.
class ItemDialog : public ItemInfoPopover
{
    Q_OBJECT
public:
    QString path() const { return m_path; }
    QLineEdit *title() const { return m_title; }
    QComboBox *type() const { return m_type; }

protected:
    ItemDialog(int width, int height, QObject *parent);

    // The title field, Return closing the popover; made where it comes in the focus order.
    QLineEdit *makeTitle();
    // The type control; made after the visible controls.
    void makeType();
    // Takes the item folder or file `path` and its `dataFile`, owned by `owner`.
    void takeItem(const QString &path, ItemDialogOwner *owner, const QString &dataFile);
    // Reads the item's stored keys from the metadata file `metadataFile` in its folder.
    void readMetadata(const QString &metadataFile);
    // Shows the stored type and, with a source, the popover beside `anchor`.
    void showItem(QWidget *source, const QRect &anchor);
    // The save of an item with its own metadata file: `fields` with the date, type and reminder
    // over the stored keys, written back keeping every key not edited. Nothing is written when the
    // keys were not read: that would replace the item with the empty fields shown.
    void saveMetadata(const QVariantMap &fields, const char *unsavedWarning);

    bool reminderRequested() const override;
    void fallBackFromReminder() override;
    int paneHeight() const override { return 86; }
    QString storedEventID() const override;

    std::optional<QVariantMap> m_dict;
    QLineEdit *m_title = nullptr;
    QComboBox *m_type = nullptr;
    QString m_path;
    QString m_dataPath;
    QString m_metaPath;
};
