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

FileDialog::FileDialog(QObject *parent) : ItemDialog(300, 200, parent)
{
    m_txt = new PopoverText(m_background);
    connect(m_txt, &PopoverText::returnPressed, this, &ItemInfoPopover::done);
    makeTitle();
    m_icon = new QLabel(m_background);
    makeType();
    layout(false);
}

void FileDialog::setStoragePathOwnerDataFileMetadataFileFromSourceSourceRect(
    const QString &path, ItemDialogOwner *owner, const QString &dataFile, const QString &metadataFile,
    QWidget *source, const QRect &anchor)
{
    takeItem(path, owner, dataFile);
    readMetadata(metadataFile);
    const QVariantMap dict = m_dict.value_or(QVariantMap());
    setShownDate(ItemMetadata::creationDate(dict));
    static const QFileIconProvider icons;
    m_icon->setPixmap(icons.icon(QFileInfo(path + QLatin1Char('/') + dataFile)).pixmap(25, 25));
    m_txt->setPlainText(dict.value(QStringLiteral("fulltext")).toString());
    m_title->setText(dict.value(QStringLiteral("title")).toString());
    showItem(source, anchor);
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
    saveMetadata({{QStringLiteral("title"), m_title->text()}, {QStringLiteral("fulltext"), m_txt->toPlainText()}},
                 "file item not saved: it was not available when opened");
}
