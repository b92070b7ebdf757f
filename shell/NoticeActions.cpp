#include "NoticeActions.h"

#include "MakerAddresses.h"
#include "ReleaseNotes.h"
#include "SupportMail.h"
#include "Upgrader.h"
#include "WelcomeTour.h"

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
    m_services.openUrl(MakerAddresses::userGuidePage(m_defaults));
}

void NoticeActions::supportWebsite()
{
    m_services.openUrl(MakerAddresses::homePage(m_defaults));
}

void NoticeActions::reportBug()
{
    m_services.openUrl(SupportMail::reportBugURL(MakerAddresses::supportEmailAddress(m_defaults)));
}

void NoticeActions::emailSupport()
{
    m_services.openUrl(SupportMail::emailSupportURL(MakerAddresses::supportEmailAddress(m_defaults)));
}

void NoticeActions::upgrade()
{
    m_upgrader.loadAppStoreWithSource(QStringLiteral("tonequill-mac"), QStringLiteral("LITE"));
}

void NoticeActions::rate()
{
    m_upgrader.loadAppStoreWithSource(QStringLiteral("tonequill-mac"), QStringLiteral("RATE"));
}
