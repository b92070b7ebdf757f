#pragma once
#include <QString>

// What the save-to-subject sheet needs of the note it saves: implemented by the note document.
// Main thread.
class SubjectSaveOwner
{
public:
    virtual ~SubjectSaveOwner() = default;
    // The note kind's extension without the dot ("tonequill", "reelquist", ...).
    virtual QString fileExtension() const = 0;
    // Save-as to the path; false with the reason when the note could not be written there.
    virtual bool saveToPath(const QString &path, QString *errorText) = 0;
    // Moves the saved note file to the path; false with the reason when it could not.
    virtual bool moveToPath(const QString &path, QString *errorText) = 0;
    // The sheet's subject pop-up changed (item 0 is "-None-", item i is subject row i - 1).
    virtual void classChanged(int item) = 0;
    virtual void saveComplete() = 0;
    virtual void saveCancelled() = 0;
};
