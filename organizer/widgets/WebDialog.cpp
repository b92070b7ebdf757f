/*
 * Builds the link popover's fields once and refills them for each link. Loading fills the address
 * field from the caller's argument before the popover is shown; saving hands the trimmed address
 * to the base class under "weblink", along with the title and notes.
 */
#include "WebDialog.h"

#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "PopoverText.h"

namespace {

QLabel *label(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

} // namespace

WebDialog::WebDialog(QObject *parent) : ItemDialog(300, 200, parent)
{
    makeNotes()->setPlaceholderText(tr("Notes"));
    m_webURL = new QLineEdit(m_background);
    makeTitle();
    m_urlLabel = label(QStringLiteral("URL:"), m_background);
    m_titleLabel = label(QStringLiteral("Title:"), m_background);
    makeType();
    // Comes last because layout() places the widgets made above; called from a constructor, it
    // runs this class's own version.
    layout(false);
}

void WebDialog::setStoragePathOwnerDataFileMetadataFileFromSourceSourceRect(
    const QString &path, ItemDialogOwner *owner, const QString &address, const QString &metadataFile,
    QWidget *source, const QRect &anchor)
{
    loadItemWithMetadata(path, owner, address, metadataFile);
    m_webURL->setText(address);
    showItem(source, anchor);
}

void WebDialog::layout(bool withReminder)
{
    // With a reminder, everything but the submit button moves by kReminderLift: the title's y
    // becomes 173 + kReminderLift.
    const int lift = withReminder ? kReminderLift : 0;
    place(m_txt, 5, 40 + lift, 290, 56);
    place(m_date, 5, 106 + lift, 290, 25);
    place(m_webURL, 45, 141 + lift, 245, 22);
    place(m_title, 45, 173 + lift, 245, 22);
    place(m_urlLabel, 5, 141 + lift, 40, 16);
    place(m_titleLabel, 5, 173 + lift, 40, 16);
    place(m_submit, 235, 5, 60, 30);
}

void WebDialog::save()
{
    saveTitleNotesAnd({{QStringLiteral("weblink"), m_webURL->text().trimmed()}},
                      "link not saved: it was not available when opened");
}
