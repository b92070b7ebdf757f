#pragma once
#include <QString>
#include <functional>

#include "ShellServices.h"

// The release-notes alert shown after a version change and from the Help menu: thanks, what is
// new, and buttons to mail support or rate the program. English-speaking users only, as the notes
// are written in English. Main thread.
class ReleaseNotes
{
public:
    // With the user's first preferred language, the standard alert, mail and store page.
    static void show();
    // Shows the alert when firstLanguage begins with "en"; "Email" opens a mail to supportAddress
    // with the subject "Tonequill-Mac", "Rate" calls rate. False when nothing was shown.
    static bool showForLanguage(const QString &firstLanguage, const ShellServices &services,
                                const QString &supportAddress, const std::function<void()> &rate);
    // The alert's text: the thanks with the release notes filled in.
    static QString message();
    // The user's first preferred language ("en-GB").
    static QString firstPreferredLanguage();
};
