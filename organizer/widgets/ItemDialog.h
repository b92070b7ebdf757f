#pragma once
#include <QString>
#include <QVariantMap>
#include <optional>

#include "ItemInfoPopover.h"

class PopoverText;
class QComboBox;
class QLineEdit;

// What the file, link and note popovers share: the item's path, its title field, the notes field
// of the items with a metadata file, the hidden type control that carries "isAssignment" from the
// load to the save, the item's stored keys (none when they could not be read), and the content's
// height, which the reminder pane raises by the same amount in each. Main thread.
class ItemDialog : public ItemInfoPopover
{
    Q_OBJECT
public:
    QString path() const { return m_path; }
    QLineEdit *title() const { return m_title; }
    QComboBox *type() const { return m_type; }
    // The notes field; null in a popover without one.
    PopoverText *txt() const { return m_txt; }

protected:
    // How far the controls over the reminder pane move up while it shows.
    static constexpr int kReminderLift = 91;

    // `height`: the content's height without the reminder pane.
    ItemDialog(int width, int height, QObject *parent);

    // The notes field ("fulltext"), Return closing the popover; made where it comes in the focus
    // order.
    PopoverText *makeNotes();
    // The title field, Return closing the popover; made where it comes in the focus order.
    QLineEdit *makeTitle();
    // The type control; made after the visible controls.
    void makeType();
    // Takes the item folder or file `path` and its `dataFile`, owned by `owner`.
    void takeItem(const QString &path, ItemDialogOwner *owner, const QString &dataFile);
    // Reads the item's stored keys from the metadata file `metadataFile` in its folder.
    void readMetadata(const QString &metadataFile);
    // Takes the item folder `path` with its metadata file, and shows its date, notes and title;
    // answers its stored keys (empty when they could not be read).
    QVariantMap loadItemWithMetadata(const QString &path, ItemDialogOwner *owner, const QString &dataFile,
                                     const QString &metadataFile);
    // Shows the stored type and, with a source, the popover beside `anchor`.
    void showItem(QWidget *source, const QRect &anchor);
    // The save of an item with its own metadata file: `fields` with the date, type and reminder
    // over the stored keys, written back keeping every key not edited. Nothing is written when the
    // keys were not read: that would replace the item with the empty fields shown.
    void saveMetadata(const QVariantMap &fields, const char *unsavedWarning);
    // saveMetadata with the title and the notes besides `fields`.
    void saveTitleNotesAnd(QVariantMap fields, const char *unsavedWarning);

    QSize contentSize(bool withReminder) const override;
    // The notes field where there is one, else the title.
    void focusFirst() override;
    bool reminderRequested() const override;
    void fallBackFromReminder() override;
    int paneHeight() const override { return 86; }
    QString storedEventID() const override;

    std::optional<QVariantMap> m_dict;
    QLineEdit *m_title = nullptr;
    PopoverText *m_txt = nullptr;
    QComboBox *m_type = nullptr;
    QString m_path;
    QString m_dataPath;
    QString m_metaPath;

private:
    int m_height;
};
