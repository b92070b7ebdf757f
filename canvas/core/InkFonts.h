#pragma once
#include <QFont>
#include <QString>
#include <QVariantMap>

class UserDefaults;

// Fonts of text boxes and of the note text. Stored names are kept as they are; only the font
// shown is mapped to the nearest family installed here when the named one is missing. Main thread.
class InkFonts
{
public:
    // The installed family to show for a stored font name.
    static QString installedFamilyFor(const QString &storedName);
    // A font showing the stored name's face at the given point size.
    static QFont fontNamed(const QString &storedName, double pointSize);
    // Whether a name can be shown as itself or as a known stand-in.
    static bool isKnownName(const QString &storedName);

    // The note text's base font: 14 points of the system font for old notes, else of the default
    // face; the user defaults "defaultFontName" and "defaultFontSize" replace it when set to a
    // known name.
    static QFont noteTextFont(bool oldMacFont, const UserDefaults &defaults);
    // The size the note asked for: its own "individual_font_size", else "custom_font_size".
    static QString noteFontSize(const QVariantMap &noteProperties, const UserDefaults &defaults);
    static void storeNoteFontSize(QVariantMap &noteProperties, UserDefaults &defaults, const QString &size);
    static void useFontForNewNotes(UserDefaults &defaults, const QString &name, double pointSize);
};
