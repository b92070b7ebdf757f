#include "SaveToClassWindowController.h"

#include "ClassList.h"
#include "FileKinds.h"
#include "ItemNames.h"
#include "OrganizerLog.h"
#include "SubjectSaveOwner.h"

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

bool SaveToClassWindowController::executeSave(QString *errorText)
{
    if (!m_owner)
        return false;
    const QString file = targetPath(errorText);
    if (file.isEmpty())
        return false;
    QString reason;
    const bool done = m_moving ? m_owner->moveToPath(file, &reason) : m_owner->saveToPath(file, &reason);
    if (!done) {
        qCWarning(lcOrganizer) << (m_moving ? "move into subject failed" : "save into subject failed") << file
                               << reason;
        if (errorText)
            *errorText = reason.isEmpty() ? tr("The note could not be saved to %1.").arg(file) : reason;
        return false;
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
