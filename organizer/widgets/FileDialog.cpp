#include "FileDialog.h"

#include <QDateTimeEdit>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "PopoverText.h"

FileDialog::FileDialog(QObject *parent) : ItemDialog(300, 200, parent)
{
    makeNotes();
    makeTitle();
    m_icon = new QLabel(m_background);
    makeType();
    layout(false);
}

void FileDialog::setStoragePathOwnerDataFileMetadataFileFromSourceSourceRect(
    const QString &path, ItemDialogOwner *owner, const QString &dataFile, const QString &metadataFile,
    QWidget *source, const QRect &anchor)
{
    loadItemWithMetadata(path, owner, dataFile, metadataFile);
    static const QFileIconProvider icons;
    m_icon->setPixmap(icons.icon(QFileInfo(path + QLatin1Char('/') + dataFile)).pixmap(25, 25));
    showItem(source, anchor);
}

void FileDialog::layout(bool withReminder)
{
    const int lift = withReminder ? kReminderLift : 0;
    place(m_txt, 5, 40 + lift, 290, 88);
    place(m_date, 5, 138 + lift, 290, 25);
    place(m_title, 35, 173 + lift, 255, 22);
    place(m_icon, 5, 172 + lift, 25, 25);
    place(m_submit, 235, 5, 60, 30);
}

void FileDialog::save()
{
    saveTitleNotesAnd({}, "file item not saved: it was not available when opened");
}
