#include "SharedFolderHelp.h"

#include "MakerAddresses.h"
#include "ShellAlerts.h"
#include "ShellLog.h"
#include "ShellServices.h"
#include "UserDefaults.h"

#include <QUrl>

void SharedFolderHelp::explainNotEnabled()
{
    const UserDefaults &defaults = UserDefaults::standard();
    const QUrl help = MakerAddresses::sharedFolderHelpPage(defaults);
    if (!ShellServices::standard().openUrl(help))
        qCWarning(lcShell) << "nothing on this computer opened" << help.toString();
    ShellAlerts::show(tr("Shared Folder is not enabled on this computer.") + QStringLiteral("\n\n") +
                      tr("For instructions on enabling it, visit") + QLatin1Char(' ') +
                      MakerAddresses::sharedFolderSetupPage(defaults).toString());
}
