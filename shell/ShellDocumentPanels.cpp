#include "ShellDocumentPanels.h"

#include "ClassList.h"
#include "FilePanels.h"
#include "KVQNote.h"
#include "KVQNoteWindowInterface.h"
#include "NoteKindFlags.h"
#include "NoteSubjectSaving.h"
#include "ShellAlerts.h"
#include "ShellLog.h"
#include "UserFolders.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace {
QWidget *windowOf(Document &document)
{
    if (auto *note = qobject_cast<KVQNote *>(&document))
        if (auto *window = dynamic_cast<QWidget *>(note->noteWindow()))
            return window;
    return QApplication::activeWindow();
}
} // namespace

DocumentPanels::CloseAnswer ShellDocumentPanels::askSaveChanges(Document &document)
{
    QMessageBox box(QMessageBox::Warning, QApplication::applicationName(),
                    QApplication::tr("Do you want to save the changes made to the document \"%1\"?")
                        .arg(document.displayName()),
                    QMessageBox::NoButton, windowOf(document));
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::WindowModal);
    QPushButton *save = box.addButton(QApplication::tr("Save"), QMessageBox::AcceptRole);
    QPushButton *dontSave = box.addButton(QApplication::tr("Don't Save"), QMessageBox::DestructiveRole);
    box.addButton(QApplication::tr("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(save);
    box.exec();
    if (box.clickedButton() == save) {
        // The document saves right after this answer; the mark is gone by the next event.
        m_savingToClose = &document;
        QTimer::singleShot(0, &m_timers, [this] { m_savingToClose.clear(); });
        return CloseAnswer::Save;
    }
    if (box.clickedButton() == dontSave)
        return CloseAnswer::DontSave;
    return CloseAnswer::Cancel;
}

QUrl ShellDocumentPanels::askSaveLocation(Document &document, const QString &proposedName, const QString &)
{
    auto *note = qobject_cast<KVQNote *>(&document);
    NoteSubjectSaving *subjects = note ? NoteSubjectSaving::forNote(note, m_classList) : nullptr;
    ClassList &list = m_classList ? *m_classList : ClassList::theClassList();
    const bool closing = m_savingToClose == &document;
    m_savingToClose.clear();
    if (subjects && subjects->wantsSubjectSheet()) {
        // A note made for a subject is saved into it through the sheet, which writes the file
        // later; when this save answers the close question, the note closes once it has.
        subjects->setCloseAfterSave(closing);
        subjects->showSaveToClassPanelName(list.indexOfClassPath(note->kind().assignedClass()), QString(), 0);
        return {};
    }

    QFileDialog dialog(windowOf(document), QApplication::tr("Save as a document"));
    FilePanels::prepare(dialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // Where the note lives: its file's folder (its subject, for a subject's draft), else the
    // subject it was made for, else Documents. Subject folders show by their names.
    QString folder;
    if (document.fileURL().isLocalFile())
        folder = QFileInfo(document.fileURL().toLocalFile()).absolutePath();
    else if (note && !note->kind().assignedClass().isEmpty())
        folder = note->kind().assignedClass();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = UserFolders::documentsFolder();
    dialog.setDirectory(folder);
    QString extension;
    if (note) {
        extension = note->fileExtension();
        qCInfo(lcShell) << "Only allowing" << extension;
        dialog.setNameFilter(QApplication::tr("Note (*.%1)").arg(extension));
        dialog.setDefaultSuffix(extension);
    }
    // A subject's draft has never been named: its placeholder name is not proposed, which would
    // select the draft's own file and offer to write over it.
    if (!note || !note->kind().isSubjectDraft())
        dialog.selectFile(extension.isEmpty() || proposedName.endsWith(QLatin1Char('.') + extension)
                              ? proposedName
                              : proposedName + QLatin1Char('.') + extension);

    QComboBox *classButton = nullptr;
    if (subjects) {
        auto *accessory = new QWidget(&dialog);
        auto *row = new QHBoxLayout(accessory);
        auto *label = new QLabel(QApplication::tr("Or save in a Subject:"), accessory);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        classButton = new QComboBox(accessory);
        classButton->addItem(QApplication::tr("-None Selected-"));
        classButton->addItems(list.classNames());
        row->addWidget(label);
        row->addWidget(classButton);
        if (auto *grid = qobject_cast<QGridLayout *>(dialog.layout()))
            grid->addWidget(accessory, grid->rowCount(), 0, 1, grid->columnCount());
        QObject::connect(classButton, &QComboBox::activated, &dialog, [&dialog, subjects](int item) {
            const QString typed = QFileInfo(dialog.selectedFiles().value(0)).fileName();
            if (subjects->savePanelClassChanged(item, typed))
                dialog.reject();
        });
    }
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const QString chosen = dialog.selectedFiles().value(0);
    return chosen.isEmpty() ? QUrl() : QUrl::fromLocalFile(chosen);
}

QString ShellDocumentPanels::askPdfExportLocation(QWidget *parent, const QString &noteName)
{
    QFileDialog dialog(parent, QApplication::tr("Export as PDF"));
    FilePanels::prepare(dialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDirectory(UserFolders::documentsFolder());
    dialog.setNameFilter(QApplication::tr("PDF files (*.pdf)"));
    dialog.setDefaultSuffix(QStringLiteral("pdf"));
    dialog.selectFile(noteName + QStringLiteral(".pdf"));
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles().value(0);
}

void ShellDocumentPanels::showAlert(const QString &message, const QString &button)
{
    ShellAlerts::show(message, button);
}
