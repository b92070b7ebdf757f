#pragma once
#include <QDateTime>
#include <QString>
#include <functional>

#include "ShellServices.h"

class UserDefaults;

// The sale notice: a text from the maker shown at most once in 18 hours, never while the note
// records or plays, with a button that opens the upgrade's store page. The last showing is kept in
// the user default "SaleMessageDisplayedDate". Main thread.
class SaleNotice
{
public:
    static bool shouldShow(const UserDefaults &defaults, bool noteBusy,
                           const QDateTime &now = QDateTime::currentDateTimeUtc());
    // Shows the text when shouldShow allows, storing the time first; "Upgrade" calls upgrade.
    // False when nothing was shown.
    static bool saleFoundWithMessage(const QString &text, bool noteBusy, UserDefaults &defaults,
                                     const ShellServices &services, const std::function<void()> &upgrade,
                                     const QDateTime &now = QDateTime::currentDateTimeUtc());
};
