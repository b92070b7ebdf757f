/*
 * Turns font names stored in notes into fonts this machine can show, and keeps the font and size
 * choices for notes. A stored name is tried as it stands, then cut to its family part, then
 * replaced by an installed font of the same kind, so a lookup ends in a usable family. Choices
 * live in the user defaults, while a note's own properties can override the default size.
 */
#include "InkFonts.h"

#include <QFontDatabase>
#include <QFontInfo>

#include "UserDefaults.h"

namespace {

enum class Kind
{
    Sans,
    Serif,
    Mono,
    Unknown
};

// Matches lower-case substrings, so the order of the tests decides names that fit several lists.
// "DejaVu Sans Mono" is Mono because the mono list goes first, and "MS Sans Serif" is Sans because
// "sans" is tested before the serif list, which holds "serif".
Kind kindOf(const QString &name)
{
    const QString n = name.toLower();
    static const char *const serif[] = {"times",        "georgia", "palatino", "baskerville",
                                        "garamond",     "didot",   "hoefler",  "cochin",
                                        "book antiqua", "cambria", "serif"};
    static const char *const mono[] = {"courier", "menlo", "monaco", "consolas", "andale mono", "mono"};
    static const char *const sans[] = {"avenir", "helvetica",     "arial",      "lucida grande", "verdana",
                                       "geneva", "tahoma",        "trebuchet",  "gill sans",     "futura",
                                       "optima", "marker felt",   "noteworthy", "chalkboard",    "system",
                                       "sans",   "san francisco", ".sf"};
    for (const char *m : mono)
        if (n.contains(QLatin1String(m)))
            return Kind::Mono;
    if (n.contains(QLatin1String("sans")))
        return Kind::Sans;
    for (const char *s : serif)
        if (n.contains(QLatin1String(s)))
            return Kind::Serif;
    for (const char *s : sans)
        if (n.contains(QLatin1String(s)))
            return Kind::Sans;
    return Kind::Unknown;
}

QString firstInstalled(const QStringList &candidates, QFontDatabase::SystemFont fallback)
{
    for (const QString &family : candidates)
        if (QFontDatabase::hasFamily(family))
            return family;
    return QFontDatabase::systemFont(fallback).family();
}

// PostScript-style names ("ArialMT", "Avenir-Book", "TimesNewRomanPS-BoldMT") to a family name.
QString familyPart(const QString &name)
{
    // The order matters: "TimesNewRomanPS-BoldMT" loses "MT", then everything from the dash, and
    // only then ends in "PS", which is chopped to leave "TimesNewRoman".
    QString n = name;
    n.remove(QStringLiteral("MT"));
    const qsizetype dash = n.indexOf(QLatin1Char('-'));
    // A dash in first place is kept, since cutting there would leave an empty name.
    if (dash > 0)
        n = n.left(dash);
    if (n.endsWith(QLatin1String("PS")))
        n.chop(2);
    return n.trimmed();
}

} // namespace

QString InkFonts::installedFamilyFor(const QString &storedName)
{
    if (storedName.isEmpty())
        return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    if (QFontDatabase::hasFamily(storedName))
        return storedName;
    const QString family = familyPart(storedName);
    if (!family.isEmpty() && QFontDatabase::hasFamily(family))
        return family;
    // The full stored name is classified here, so "TimesNewRomanPS-BoldMT" still finds a serif
    // font when no family "TimesNewRoman" is installed.
    switch (kindOf(storedName)) {
    case Kind::Serif:
        return firstInstalled({QStringLiteral("Liberation Serif"), QStringLiteral("DejaVu Serif"),
                               QStringLiteral("Noto Serif")},
                              QFontDatabase::GeneralFont);
    case Kind::Mono:
        return firstInstalled({QStringLiteral("Liberation Mono"), QStringLiteral("DejaVu Sans Mono"),
                               QStringLiteral("Noto Sans Mono")},
                              QFontDatabase::FixedFont);
    case Kind::Sans:
    // Names of no known kind share the sans fonts below.
    case Kind::Unknown:
        break;
    }
    return firstInstalled(
        {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans")},
        QFontDatabase::GeneralFont);
}

bool InkFonts::isKnownName(const QString &storedName)
{
    if (storedName.isEmpty())
        return false;
    if (QFontDatabase::hasFamily(storedName) || QFontDatabase::hasFamily(familyPart(storedName)))
        return true;
    // A name counts as known even when its font is not installed, as long as its kind can be told
    // and a similar font can stand in.
    return kindOf(storedName) != Kind::Unknown;
}

QFont InkFonts::fontNamed(const QString &storedName, double pointSize)
{
    QFont font(installedFamilyFor(storedName));
    // A size of zero or less keeps QFont's default size, as Qt accepts only positive point sizes.
    if (pointSize > 0)
        font.setPointSizeF(pointSize);
    return font;
}

QFont InkFonts::noteTextFont(bool oldMacFont, const UserDefaults &defaults)
{
    QFont base = oldMacFont ? QFontDatabase::systemFont(QFontDatabase::GeneralFont)
                            : fontNamed(QStringLiteral("Avenir Next"), 14);
    // Needed for the system font, whose family comes with its own size.
    base.setPointSizeF(14);
    if (defaults.contains(QStringLiteral("defaultFontName"))) {
        const QString name = defaults.stringForKey(QStringLiteral("defaultFontName"));
        const double size = defaults.doubleForKey(QStringLiteral("defaultFontSize"));
        // An unrecognised default name is ignored along with its size, leaving the base font at 14
        // points.
        if (isKnownName(name))
            base = fontNamed(name, size > 0 ? size : 14);
    }
    return base;
}

QString InkFonts::noteFontSize(const QVariantMap &noteProperties, const UserDefaults &defaults)
{
    const QVariant own = noteProperties.value(QStringLiteral("individual_font_size"));
    // Tests for presence, not content: an empty string stored in the note still wins over the
    // default.
    if (own.isValid())
        return own.toString();
    return defaults.stringForKey(QStringLiteral("custom_font_size"));
}

void InkFonts::storeNoteFontSize(QVariantMap &noteProperties, UserDefaults &defaults, const QString &size)
{
    // Written to both places, so notes without a size of their own follow the latest choice while
    // this one keeps its own.
    defaults.setObjectForKey(size, QStringLiteral("custom_font_size"));
    noteProperties.insert(QStringLiteral("individual_font_size"), size);
}

void InkFonts::useFontForNewNotes(UserDefaults &defaults, const QString &name, double pointSize)
{
    defaults.setObjectForKey(name, QStringLiteral("defaultFontName"));
    defaults.setDoubleForKey(pointSize, QStringLiteral("defaultFontSize"));
}
