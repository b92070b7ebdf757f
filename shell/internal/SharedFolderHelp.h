#pragma once
#include <QCoreApplication>

// What the user is told when they ask for the Shared Folder (to browse it or to save a note into
// it) while none is set: the help page about it opens in the browser, and an alert names the
// address of the instructions as well, for a computer where no browser opened the page. Both
// addresses can be set in the user defaults (MakerAddresses). Main thread.
class SharedFolderHelp
{
    Q_DECLARE_TR_FUNCTIONS(SharedFolderHelp)
public:
    static void explainNotEnabled();
};
