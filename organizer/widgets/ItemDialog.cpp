#include "ItemDialog.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "ItemMetadata.h"
#include "OrganizerLog.h"

ItemDialog::ItemDialog(int width, int height, QObject *parent) : ItemInfoPopover(width, height, parent) {}

QLineEdit *ItemDialog::makeTitle()
{
    m_title = new QLineEdit(m_background);
    connect(m_title, &QLineEdit::returnPressed, this, &ItemInfoPopover::done);
    return m_title;
}

void ItemDialog::makeType()
{
    m_submit->setText(QStringLiteral("OK"));
    m_type = new QComboBox(m_background);
    m_type->addItems({tr("Note"), tr("Assignment"), tr("Assignment With Reminder")});
    m_type->hide();
}

void ItemDialog::takeItem(const QString &path, ItemDialogOwner *owner, const QString &dataFile)
{
    m_path = path;
    m_owner = owner;
    m_dataPath = dataFile;
}

void ItemDialog::readMetadata(const QString &metadataFile)
{
    m_metaPath = metadataFile;
    m_dict = ItemMetadata::read(m_path + QLatin1Char('/') + metadataFile);
}

void ItemDialog::showItem(QWidget *source, const QRect &anchor)
{
    forgetReminderPane();
    const QVariantMap dict = m_dict.value_or(QVariantMap());
    m_type->setCurrentIndex(int(std::clamp<qint64>(ItemMetadata::integer(dict, "isAssignment"), 0, 2)));
    typeChange();
    if (source)
        show(source, anchor);
}

bool ItemDialog::reminderRequested() const
{
    return m_type->currentIndex() == 2;
}

void ItemDialog::fallBackFromReminder()
{
    m_type->setCurrentIndex(1);
}

QString ItemDialog::storedEventID() const
{
    return m_dict ? m_dict->value(QStringLiteral("eventID")).toString() : QString();
}

void ItemDialog::saveMetadata(const QVariantMap &fields, const char *unsavedWarning)
{
    if (!m_dict) {
        qCWarning(lcOrganizer) << unsavedWarning << m_path;
        if (m_owner)
            m_owner->reload();
        return;
    }
    QVariantMap &dict = *m_dict;
    for (auto field = fields.cbegin(); field != fields.cend(); ++field)
        dict.insert(field.key(), field.value());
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
