#include "WebDialog.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "EventView.h"
#include "ItemMetadata.h"
#include "OrganizerLog.h"
#include "PopoverText.h"

namespace {

QLabel *label(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

} // namespace

WebDialog::WebDialog(QObject *parent) : ItemInfoPopover(300, 200, parent)
{
    m_txt = new PopoverText(m_background);
    m_txt->setPlaceholderText(tr("Notes"));
    connect(m_txt, &PopoverText::returnPressed, this, &ItemInfoPopover::done);
    m_webURL = new QLineEdit(m_background);
    m_title = new QLineEdit(m_background);
    connect(m_title, &QLineEdit::returnPressed, this, &ItemInfoPopover::done);
    m_urlLabel = label(QStringLiteral("URL:"), m_background);
    m_titleLabel = label(QStringLiteral("Title:"), m_background);
    m_submit->setText(QStringLiteral("OK"));
    // Carries "isAssignment" from the load to the save; not shown.
    m_type = new QComboBox(m_background);
    m_type->addItems({tr("Note"), tr("Assignment"), tr("Assignment With Reminder")});
    m_type->hide();
    layout(false);
}

void WebDialog::setStoragePathOwnerDataFileMetadataFileFromSourceSourceRect(
    const QString &path, ItemDialogOwner *owner, const QString &address, const QString &metadataFile,
    QWidget *source, const QRect &anchor)
{
    m_path = path;
    m_owner = owner;
    m_dataPath = address;
    m_metaPath = metadataFile;
    m_dict = ItemMetadata::read(path + QLatin1Char('/') + metadataFile);
    const QVariantMap dict = m_dict.value_or(QVariantMap());
    setShownDate(ItemMetadata::creationDate(dict));
    m_txt->setPlainText(dict.value(QStringLiteral("fulltext")).toString());
    m_title->setText(dict.value(QStringLiteral("title")).toString());
    m_webURL->setText(address);
    forgetReminderPane();
    m_type->setCurrentIndex(int(std::clamp<qint64>(ItemMetadata::integer(dict, "isAssignment"), 0, 2)));
    typeChange();
    if (source)
        show(source, anchor);
}

bool WebDialog::reminderRequested() const
{
    return m_type->currentIndex() == 2;
}

void WebDialog::fallBackFromReminder()
{
    m_type->setCurrentIndex(1);
}

QString WebDialog::storedEventID() const
{
    return m_dict ? m_dict->value(QStringLiteral("eventID")).toString() : QString();
}

QSize WebDialog::contentSize(bool withReminder) const
{
    return QSize(300, withReminder ? 291 : 200);
}

void WebDialog::layout(bool withReminder)
{
    const int lift = withReminder ? 91 : 0;
    place(m_txt, 5, 40 + lift, 290, 56);
    place(m_date, 5, 106 + lift, 290, 25);
    place(m_webURL, 45, 141 + lift, 245, 22);
    place(m_title, 45, 173 + lift, 245, 22);
    place(m_urlLabel, 5, 141 + lift, 40, 16);
    place(m_titleLabel, 5, 173 + lift, 40, 16);
    place(m_submit, 235, 5, 60, 30);
}

void WebDialog::focusFirst()
{
    m_txt->setFocus();
}

void WebDialog::save()
{
    if (!m_dict) {
        // Nothing was read (the item is not downloaded yet): writing would replace it with the
        // empty fields shown.
        qCWarning(lcOrganizer) << "link not saved: it was not available when opened" << m_path;
        if (m_owner)
            m_owner->reload();
        return;
    }
    QVariantMap &dict = *m_dict;
    dict.insert(QStringLiteral("title"), m_title->text());
    dict.insert(QStringLiteral("fulltext"), m_txt->toPlainText());
    dict.insert(QStringLiteral("weblink"), m_webURL->text().trimmed());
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
