#include "NoticeActions.h"

#include "MakerAddresses.h"
#include "ReleaseNotes.h"
#include "ShellLog.h"
#include "SupportMail.h"
#include "Upgrader.h"
#include "WelcomeTour.h"

#include <QClipboard>
#include <QGuiApplication>

NoticeActions::NoticeActions(const UserDefaults &defaults, ShellServices services, Upgrader &upgrader,
                             QObject *parent)
    : QObject(parent), m_defaults(defaults), m_services(std::move(services)), m_upgrader(upgrader),
      m_tourRunner([] {
          WelcomeTour tour;
          tour.runModal();
      })
{
}

void NoticeActions::welcomeToWharlowModal()
{
    m_tourRunner();
}

void NoticeActions::releaseNotes()
{
    ReleaseNotes::showForLanguage(
        ReleaseNotes::firstPreferredLanguage(), m_services, MakerAddresses::supportEmailAddress(m_defaults),
        [this] { m_upgrader.loadAppStoreWithSource(QStringLiteral("kestrelfin"), QStringLiteral("RATE")); });
}

void NoticeActions::showHelp()
{
    openAddress(MakerAddresses::userGuidePage(m_defaults));
}

void NoticeActions::supportWebsite()
{
    openAddress(MakerAddresses::homePage(m_defaults));
}

void NoticeActions::reportBug()
{
    openAddress(SupportMail::reportBugURL(MakerAddresses::supportEmailAddress(m_defaults)));
}

void NoticeActions::emailSupport()
{
    openAddress(SupportMail::emailSupportURL(MakerAddresses::supportEmailAddress(m_defaults)));
}

void NoticeActions::upgrade()
{
    m_upgrader.loadAppStoreWithSource(QStringLiteral("tonequill-mac"), QStringLiteral("LITE"));
}

void NoticeActions::rate()
{
    m_upgrader.loadAppStoreWithSource(QStringLiteral("tonequill-mac"), QStringLiteral("RATE"));
}

void NoticeActions::openAddress(const ShellServices &services, const QUrl &url)
{
    if (!url.isValid() || (services.openUrl && services.openUrl(url)))
        return;
    qCWarning(lcShell) << "nothing on this computer opened" << url.scheme() << "address" << url.toString();
    // A mail address is shown as the address to write to; anything else as the whole address.
    const bool mail = url.scheme() == QLatin1String("mailto");
    const QString shown = mail ? url.path() : url.toString();
    const QString message =
        mail ? tr("No mail program on this computer could open a message to %1. Copy the address to write "
                  "from another program:")
                   .arg(shown)
             : tr("No web browser on this computer could open the page. Copy its address to open it "
                  "elsewhere:");
    if (!services.runAlert)
        return;
    const int answer =
        services.runAlert(message + QStringLiteral("\n\n") + shown, {tr("Copy Address"), tr("OK")});
    if (answer == 0)
        if (QClipboard *clipboard = QGuiApplication::clipboard())
            clipboard->setText(shown);
}
