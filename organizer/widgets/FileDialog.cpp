#include "FileDialog.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "EventView.h"
#include "ItemMetadata.h"
#include "OrganizerLog.h"
#include "PopoverText.h"

FileDialog::FileDialog(QObject *parent) : ItemInfoPopover(300, 200, parent)
{
    m_txt = new PopoverText(m_background);
    connect(m_txt, &PopoverText::returnPressed, this, &ItemInfoPopover::done);
    m_title = new QLineEdit(m_background);
    connect(m_title, &QLineEdit::returnPressed, this, &ItemInfoPopover::done);
    m_icon = new QLabel(m_background);
    m_submit->setText(QStringLiteral("OK"));
    m_type = new QComboBox(m_background);
    m_type->addItems({tr("Note"), tr("Assignment"), tr("Assignment With Reminder")});
    m_type->hide();
    layout(false);
}

void FileDialog::setStoragePathOwnerDataFileMetadataFileFromSourceSourceRect(
    const QString &path, ItemDialogOwner *owner, const QString &dataFile, const QString &metadataFile,
    QWidget *source, const QRect &anchor)
{
    m_path = path;
    m_owner = owner;
    m_dataPath = dataFile;
    m_metaPath = metadataFile;
    m_dict = ItemMetadata::read(path + QLatin1Char('/') + metadataFile);
    const QVariantMap dict = m_dict.value_or(QVariantMap());
    setShownDate(ItemMetadata::creationDate(dict));
    static const QFileIconProvider icons;
    m_icon->setPixmap(icons.icon(QFileInfo(path + QLatin1Char('/') + dataFile)).pixmap(25, 25));
    m_txt->setPlainText(dict.value(QStringLiteral("fulltext")).toString());
    m_title->setText(dict.value(QStringLiteral("title")).toString());
    forgetReminderPane();
    m_type->setCurrentIndex(int(std::clamp<qint64>(ItemMetadata::integer(dict, "isAssignment"), 0, 2)));
    typeChange();
    if (source)
        show(source, anchor);
}

bool FileDialog::reminderRequested() const
{
    return m_type->currentIndex() == 2;
}

void FileDialog::fallBackFromReminder()
{
    m_type->setCurrentIndex(1);
}

QString FileDialog::storedEventID() const
{
    return m_dict ? m_dict->value(QStringLiteral("eventID")).toString() : QString();
}

QSize FileDialog::contentSize(bool withReminder) const
{
    return QSize(300, withReminder ? 291 : 200);
}

void FileDialog::layout(bool withReminder)
{
    const int lift = withReminder ? 91 : 0;
    place(m_txt, 5, 40 + lift, 290, 88);
    place(m_date, 5, 138 + lift, 290, 25);
    place(m_title, 35, 173 + lift, 255, 22);
    place(m_icon, 5, 172 + lift, 25, 25);
    place(m_submit, 235, 5, 60, 30);
}

void FileDialog::focusFirst()
{
    m_txt->setFocus();
}

void FileDialog::save()
{
    if (!m_dict) {
        qCWarning(lcOrganizer) << "file item not saved: it was not available when opened" << m_path;
        if (m_owner)
            m_owner->reload();
        return;
    }
    QVariantMap &dict = *m_dict;
    dict.insert(QStringLiteral("title"), m_title->text());
    dict.insert(QStringLiteral("fulltext"), m_txt->toPlainText());
    dict.insert(QStringLiteral("myCreationDate"), shownDate());
    dict.insert(QStringLiteral("isAssignment"), qint64(m_type->currentIndex()));
    const QString id = reminderStep(dict.value(QStringLiteral("eventID")).toString(), m_title->text());
    if (id.isEmpty())
        dict.remove(QStringLiteral("eventID"));
    else
        dict.insert(QStringLiteral("eventID"), id);
    ItemMetadata::write(m_path + QLatin1Char('/') + m_metaPath, dict);
    if (m_owner)
        m_owner->reload();
}
