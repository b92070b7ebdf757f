#include "ReleaseNotes.h"

#include "MakerAddresses.h"
#include "SupportMail.h"
#include "Upgrader.h"
#include "UserDefaults.h"

#include <QCoreApplication>
#include <QLocale>

namespace {

// A localised text, or the English key when the table has no entry for it.
QString localised(const char *key)
{
    const QString text = QCoreApplication::translate("ReleaseNotes", key);
    return text.isEmpty() ? QString::fromUtf8(key) : text;
}

} // namespace

QString ReleaseNotes::message()
{
    QString notes = QCoreApplication::translate("ReleaseNotes", "_RELEASE_NOTES_LEGACY");
    if (notes.isEmpty() || notes == QLatin1String("_RELEASE_NOTES_LEGACY"))
        notes = QStringLiteral("- Tonequill now runs on Linux desktops.\n"
                               "- Notes, subjects and recordings keep their files as before.");
    return localised(
               "Thanks for using Tonequill! Please email us if you have any problems or suggestions, and "
               "please rate Tonequill in the App Store!\n\nNew in this version:\n%1")
        .arg(notes);
}

QString ReleaseNotes::firstPreferredLanguage()
{
    return QLocale::system().uiLanguages().value(0);
}

bool ReleaseNotes::showForLanguage(const QString &firstLanguage, const ShellServices &services,
                                   const QString &supportAddress, const std::function<void()> &rate)
{
    if (!firstLanguage.startsWith(QLatin1String("en")))
        return false;
    const int pressed =
        services.runAlert(message(), {localised("OK"), localised("Email"), localised("Rate")});
    if (pressed == 1)
        services.openUrl(SupportMail::mailURL(supportAddress, QStringLiteral("Tonequill-Mac")));
    else if (pressed == 2 && rate)
        rate();
    return true;
}

void ReleaseNotes::show()
{
    showForLanguage(firstPreferredLanguage(), ShellServices::standard(),
                    MakerAddresses::supportEmailAddress(UserDefaults::standard()), [] {
                        Upgrader::upgrader().loadAppStoreWithSource(QStringLiteral("kestrelfin"),
                                                                    QStringLiteral("RATE"));
                    });
}
