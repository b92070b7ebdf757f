#include "ItemDialog.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "ItemMetadata.h"
#include "OrganizerLog.h"
#include "PopoverText.h"

ItemDialog::ItemDialog(int width, int height, QObject *parent)
    : ItemInfoPopover(width, height, parent), m_height(height)
{
}

PopoverText *ItemDialog::makeNotes()
{
    m_txt = new PopoverText(m_background);
    connect(m_txt, &PopoverText::returnPressed, this, &ItemInfoPopover::done);
    return m_txt;
}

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

QVariantMap ItemDialog::loadItemWithMetadata(const QString &path, ItemDialogOwner *owner,
                                             const QString &dataFile, const QString &metadataFile)
{
    takeItem(path, owner, dataFile);
    readMetadata(metadataFile);
    const QVariantMap dict = m_dict.value_or(QVariantMap());
    setShownDate(ItemMetadata::creationDate(dict));
    if (m_txt)
        m_txt->setPlainText(dict.value(QStringLiteral("fulltext")).toString());
    m_title->setText(dict.value(QStringLiteral("title")).toString());
    return dict;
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

QSize ItemDialog::contentSize(bool withReminder) const
{
    return QSize(300, m_height + (withReminder ? kReminderLift : 0));
}

void ItemDialog::focusFirst()
{
    if (m_txt)
        m_txt->setFocus();
    else
        m_title->setFocus();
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

void ItemDialog::saveTitleNotesAnd(QVariantMap fields, const char *unsavedWarning)
{
    fields.insert(QStringLiteral("title"), m_title->text());
    if (m_txt)
        fields.insert(QStringLiteral("fulltext"), m_txt->toPlainText());
    saveMetadata(fields, unsavedWarning);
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
