#include "SaleNotice.h"

#include "UserDefaults.h"

#include <QCoreApplication>

namespace {
const QString kDisplayedKey = QStringLiteral("SaleMessageDisplayedDate");
constexpr qint64 kQuietSeconds = 64800; // 18 hours
} // namespace

bool SaleNotice::shouldShow(const UserDefaults &defaults, bool noteBusy, const QDateTime &now)
{
    if (noteBusy)
        return false;
    const QDateTime shown = defaults.objectForKey(kDisplayedKey).toDateTime();
    return !shown.isValid() || shown.secsTo(now) >= kQuietSeconds;
}

bool SaleNotice::saleFoundWithMessage(const QString &text, bool noteBusy, UserDefaults &defaults,
                                      const ShellServices &services, const std::function<void()> &upgrade,
                                      const QDateTime &now)
{
    if (text.isEmpty() || !shouldShow(defaults, noteBusy, now))
        return false;
    defaults.setObjectForKey(now, kDisplayedKey);
    const QStringList buttons{QCoreApplication::translate("SaleNotice", "Upgrade"),
                              QCoreApplication::translate("SaleNotice", "Cancel")};
    if (services.runAlert(text, buttons) == 0 && upgrade)
        upgrade();
    return true;
}
