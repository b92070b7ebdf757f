#include "SaveToClassWindowController.h"

#include "ClassList.h"
#include "FileClaim.h"
#include "FileKinds.h"
#include "ItemNames.h"
#include "OrganizerLog.h"
#include "SubjectSaveOwner.h"

#include <QFile>
#include <QFileInfo>

SaveToClassWindowController::SaveToClassWindowController(SubjectSaveOwner *owner, ClassList *classList,
                                                         int classIndex, const QString &fileName,
                                                         QObject *parent)
    : QObject(parent), m_owner(owner), m_classList(classList), m_selectedItem(std::max(0, classIndex + 1)),
      m_fileName(fileName.isEmpty() ? tr("Untitled") : fileName)
{
}

QStringList SaveToClassWindowController::popupItems() const
{
    QStringList items{tr("-None-")};
    if (m_classList)
        items << m_classList->classNames();
    return items;
}

void SaveToClassWindowController::setSelectedItem(int item)
{
    m_selectedItem = item;
    if (m_owner)
        m_owner->classChanged(item);
}

QString SaveToClassWindowController::targetPathInFolder(const QString &folder, const QString &typedName,
                                                        const QString &extension)
{
    QString name = CleanedItemName(typedName);
    if (name.isEmpty())
        name = tr("Untitled");
    QString stem = name;
    if (IsNoteFile(QFileInfo(name).suffix()))
        stem = QFileInfo(name).completeBaseName();
    QString path = folder + QLatin1Char('/') + stem + QLatin1Char('.') + extension;
    // On a clash the numbered names drop whatever extension was typed ("Week 3.1" -> "Week 3 2").
    const QString numberedStem =
        QFileInfo(name).completeBaseName().isEmpty() ? name : QFileInfo(name).completeBaseName();
    for (int k = 2; QFileInfo::exists(path) || QFileInfo(path).isSymLink(); ++k)
        path = folder + QLatin1Char('/') + numberedStem + QLatin1Char(' ') + QString::number(k) +
               QLatin1Char('.') + extension;
    return path;
}

QString SaveToClassWindowController::targetPath(QString *errorText) const
{
    const QString folder = m_classList ? m_classList->URLForClassNumber(m_selectedItem - 1) : QString();
    if (folder.isEmpty()) {
        if (errorText)
            *errorText = tr("Please choose a subject to save the note in.");
        return {};
    }
    return targetPathInFolder(folder, m_fileName, m_owner ? m_owner->fileExtension() : QString());
}

namespace {

// Names tried before the save gives up, when others keep taking them in the meantime.
constexpr int kMaxClaims = 1000;

// Creates the note's file empty and exclusively: of two saves into one subject that found the
// same free name, only one gets it.
FileClaim::Result claimName(const QString &path, FileClaim::Identity *claimed, QString *errorText)
{
    QString why;
    const FileClaim::Result claim = FileClaim::createEmptyFile(path, &why, claimed);
    if (claim == FileClaim::Result::Failed && errorText)
        *errorText = why;
    return claim;
}

} // namespace

bool SaveToClassWindowController::executeSave(QString *errorText)
{
    if (!m_owner)
        return false;
    const QString proposed = targetPath(errorText);
    if (proposed.isEmpty())
        return false;
    QString file = proposed;
    QString reason;
    bool done = false;
    for (int attempt = 0; attempt < kMaxClaims; ++attempt) {
        FileClaim::Identity claimed;
        const FileClaim::Result claim = claimName(file, &claimed, &reason);
        if (claim == FileClaim::Result::Failed)
            break;
        if (claim == FileClaim::Result::Done) {
            done = m_moving ? m_owner->moveToPath(file, &reason) : m_owner->saveToPath(file, &reason);
            if (done)
                break;
            // A claim nothing was written into goes again, so a failed save leaves no empty note;
            // a file that is no longer this claim (another save took the name once a move had
            // given the claim up) stays.
            FileClaim::releaseEmptyFile(file, claimed);
            // A move whose name was taken between the claim's hand-over and the move itself.
            if (!(m_moving && (QFileInfo::exists(file) || QFileInfo(file).isSymLink())))
                break;
            reason.clear();
        }
        // Taken in the meantime: the next free name.
        file = targetPath(errorText);
        if (file.isEmpty())
            return false;
    }
    if (!done) {
        qCWarning(lcOrganizer) << (m_moving ? "move into subject failed" : "save into subject failed") << file
                               << reason;
        if (errorText)
            *errorText = reason.isEmpty() ? tr("The note could not be saved to %1.").arg(file) : reason;
        return false;
    }
    if (file != proposed) {
        qCInfo(lcOrganizer) << "name taken while saving, saved as" << file << "instead of" << proposed;
        emit savedUnderOtherName(file);
    }
    finishSave();
    if (m_classList)
        m_classList->reloadProj();
    return true;
}

void SaveToClassWindowController::finishSave()
{
    emit finished();
    if (m_owner)
        m_owner->saveComplete();
}

void SaveToClassWindowController::cancelSave()
{
    emit finished();
    if (m_owner)
        m_owner->saveCancelled();
}
