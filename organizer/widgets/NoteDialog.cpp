#include "NoteDialog.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "DocumentController.h"
#include "EventView.h"
#include "ItemIcons.h"
#include "ItemMetadata.h"
#include "KVQNote.h"
#include "MyDocument.h"
#include "NoteInfoRewrite.h"
#include "NoteSaver.h"
#include "NoteStorage.h"
#include "OrganizerLog.h"
#include "TarLibrary.h"

NoteDialog::NoteDialog(QObject *parent) : ItemDialog(300, 105, parent)
{
    makeTitle();
    m_icon = new QLabel(m_background);
    makeType();
    layout(false);
}

MyDocument *NoteDialog::openDocument() const
{
    DocumentController *controller = DocumentController::sharedDocumentController();
    if (!controller || m_path.isEmpty())
        return nullptr;
    for (Document *document : controller->documents()) {
        auto *note = qobject_cast<MyDocument *>(document);
        if (note && note->storage().savePath() == m_path)
            return note;
    }
    return nullptr;
}

void NoteDialog::setStoragePathOwnerDataFileFromSourceSourceRect(const QString &path, ItemDialogOwner *owner,
                                                                 const QString &dataFile, QWidget *source,
                                                                 const QRect &anchor)
{
    takeItem(path, owner, dataFile);
    m_dict = TarLibrary::extractXMLFileFromTARNamed(dataFile);
    if (!m_dict)
        qCWarning(lcOrganizer) << "note properties unreadable; its info will not be saved" << dataFile;
    const QVariantMap dict = m_dict.value_or(QVariantMap());

    const QString extension = QFileInfo(path).suffix();
    auto has = [&](const char *word) { return extension.contains(QLatin1String(word), Qt::CaseInsensitive); };
    m_iconName.clear();
    if (has("tonequill"))
        m_iconName = dict.contains(QStringLiteral("textOnlyNote")) ? QStringLiteral("scrivlet")
                                                                   : QStringLiteral("tonequill");
    if (has("reelquist"))
        m_iconName = QStringLiteral("reelquist");
    if (has("folianne"))
        m_iconName = QStringLiteral("folianne");
    if (has("linkery"))
        m_iconName = QStringLiteral("linkery");
    if (has("omfld"))
        m_iconName = QStringLiteral("omnifold");
    m_icon->setPixmap(m_iconName.isEmpty()
                          ? QPixmap()
                          : QPixmap::fromImage(ItemIcons::imageNamed(m_iconName))
                                .scaled(25, 25, Qt::KeepAspectRatio, Qt::SmoothTransformation));

    setShownDate(ItemMetadata::creationDate(dict));
    m_title->setText(QFileInfo(path).completeBaseName());
    showItem(source, anchor);

    // The name of an open note is its window's business: shown, not edited, here.
    const bool open = openDocument() != nullptr;
    m_title->setReadOnly(open);
    m_title->setFrame(!open);
    if (source)
        open ? m_date->setFocus() : m_title->setFocus();
}

void NoteDialog::layout(bool withReminder)
{
    const int lift = withReminder ? kReminderLift : 0;
    place(m_date, 10, 43 + lift, 285, 25);
    place(m_title, 35, 78 + lift, 255, 22);
    place(m_icon, 5, 77 + lift, 25, 25);
    place(m_submit, 235, 5, 60, 30);
}

void NoteDialog::save()
{
    if (!m_dict) {
        // A note whose properties could not be read is not unpacked and packed again.
        if (m_owner)
            m_owner->reload();
        return;
    }
    const QString name = m_title->text().trimmed();
    const QString target = NoteInfoRewrite::targetPath(m_path, name);
    const double date = shownDate();
    const qint64 type = m_type->currentIndex();
    // One reminder for the note: the identifier made or kept here goes into every copy of its
    // properties.
    const QString eventID = reminderStep(storedEventID(), name);
    auto edit = [&](QVariantMap &dict) {
        dict.insert(QStringLiteral("myCreationDate"), date);
        dict.insert(QStringLiteral("title"), name);
        dict.insert(QStringLiteral("isAssignment"), type);
        if (eventID.isEmpty())
            dict.remove(QStringLiteral("eventID"));
        else
            dict.insert(QStringLiteral("eventID"), eventID);
    };
    MyDocument *document = openDocument();
    if (document) {
        edit(document->mutableDict());
        // The note writes its creation date from its own field: it must follow the edit, or the
        // next save puts the old date back.
        document->storage().observeMetadataChange();
        document->setHasEdited(true);
        if (auto *note = qobject_cast<KVQNote *>(document))
            note->addArbitraryUndo();
    }
    QString why;
    if (NoteInfoRewrite::rewrite(m_path, target, edit, &why)) {
        edit(*m_dict);
        // The open note's file now holds the same edit: not a version from elsewhere.
        if (document && target == m_path)
            NoteSaver::adoptFileRewrittenInPlace(*document);
    } else {
        qCWarning(lcOrganizer) << "note info not written" << m_path << why;
    }
    if (m_owner)
        m_owner->reload();
}
