#pragma once
#include <QString>

// The per-user folders: $XDG_DATA_HOME/com.Quorvane.TonequillMac/ (default ~/.local/share/...) with
// TemporaryFiles (working folders of open notes), AutosaveBackups and WebHistory.xml; and the
// user's Documents folder. Each folder getter creates the folder when it is missing (the support
// folder with mode 0700). Paths carry no trailing "/"; empty when the folder cannot be made.
// Stateless; callable from any thread.
class UserFolders
{
public:
    static QString supportFolder();
    static QString temporaryFilesFolder();
    static QString autosaveBackupsFolder();
    static QString webHistoryPath();
    static QString documentsFolder();
};
