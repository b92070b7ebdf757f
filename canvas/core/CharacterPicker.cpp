/*
 * Keeps named sets of symbols with a count of each symbol's uses, and turns a row number into the
 * cells to show. The constructor restores this state from the defaults, or fills in the built-in
 * sets when no maps were saved. m_mapNames gives the order of the rows and m_charMaps holds the
 * symbols under the same names, so a rename has to change both. Every change is written back at
 * once, and the built-in sets first reach the defaults with such a write.
 */
#include "CharacterPicker.h"

#include <QCoreApplication>
#include <algorithm>

#include "CanvasLog.h"
#include "UserDefaults.h"

namespace {
const QString kMaps = QStringLiteral("characterMaps");
const QString kNames = QStringLiteral("characterMapNames");
const QString kCounts = QStringLiteral("characterUseCount");

// The cast keeps 16 bits, so a point beyond the basic plane would turn into another character:
// 0x1D400 would become 0xD400.
QString fromCodePoints(std::initializer_list<char32_t> points)
{
    QString s;
    for (char32_t c : points)
        s += QChar(char16_t(c)); // every built-in symbol lies in the basic plane
    return s;
}
} // namespace

const QString CharacterPicker::MostUsed = QStringLiteral("Most Used");

CharacterPicker::CharacterPicker(UserDefaults &defaults) : m_defaults(defaults)
{
    // The maps key alone decides whether a saved state exists; names and counts stored without it
    // are ignored.
    if (!m_defaults.contains(kMaps)) {
        loadBuiltInSets();
        return;
    }
    const QVariantMap maps = m_defaults.dictionaryForKey(kMaps);
    for (auto it = maps.begin(); it != maps.end(); ++it)
        m_charMaps.insert(it.key(), it.value().toString());
    for (const QVariant &name : m_defaults.arrayForKey(kNames))
        m_mapNames << name.toString();
    const QVariantMap counts = m_defaults.dictionaryForKey(kCounts);
    for (auto it = counts.begin(); it != counts.end(); ++it)
        m_useCount.insert(it.key(), it.value().toInt());
}

void CharacterPicker::loadBuiltInSets()
{
    m_charMaps.insert(QStringLiteral("Calculus"),
                      fromCodePoints({0x2202, 0x0394, 0x2207, 0x222B, 0x222C, 0x222D, 0x2A0C, 0x222E, 0x222F,
                                      0x2230, 0x2231, 0x2A11, 0x2232, 0x2233}));
    m_charMaps.insert(QStringLiteral("Algebra"),
                      fromCodePoints({0x2264, 0x2265, 0x00B1, 0x2260, 0x00F7, 0x00D7, 0x221A, 0x221B,
                                      0x221C, 0x221E, 0x2135, 0x0192, 0x2234, 0x22C5, 0x27E8, 0x27E9,
                                      0x2308, 0x2309, 0x230A, 0x230B, 0x2295, 0x2297, 0x2245, 0x2248,
                                      0x2249, 0x223C, 0x2261, 0x2262, 0x226A, 0x226B, 0x2236, 0x2237}));
    m_charMaps.insert(QStringLiteral("Statistics"),
                      fromCodePoints({0x03BC, 0x03C3, 0x03C7, 0x220F, 0x2210, 0x0044, 0x0304}));
    m_charMaps.insert(QStringLiteral("Geometry"),
                      fromCodePoints({0x221F, 0x2220, 0x2221, 0x2222, 0x2223, 0x2224, 0x2225, 0x2226, 0x22BE,
                                      0x22BF, 0x22A5, 0x22A2, 0x22A3, 0x22A4}));
    m_charMaps.insert(QStringLiteral("Superscript"),
                      fromCodePoints({0x2070, 0x00B9, 0x00B2, 0x00B3, 0x2074, 0x2075, 0x2076, 0x2077, 0x2078,
                                      0x2079, 0x207D, 0x207E, 0x2071, 0x207F}));
    m_charMaps.insert(QStringLiteral("Subscript"),
                      fromCodePoints({0x2080, 0x2081, 0x2082, 0x2083, 0x2084, 0x2085, 0x2086, 0x2087,
                                      0x2088, 0x2089, 0x208A, 0x208B, 0x208C, 0x208D, 0x208E, 0x2090,
                                      0x2091, 0x2092, 0x2093, 0x1D66, 0x1D67, 0x1D68, 0x1D69, 0x1D6A}));
    m_charMaps.insert(
        QStringLiteral("Logic"),
        fromCodePoints({0x2234, 0x2235, 0x221D, 0x220E, 0x2200, 0x2201, 0x2203, 0x2204, 0x2205, 0x00AC,
                        0x02DC, 0x2227, 0x2228, 0x22BB, 0x22BC, 0x22BD, 0x2229, 0x222A, 0x2208, 0x2209,
                        0x220A, 0x220B, 0x220C, 0x220D, 0x2216, 0x2282, 0x2283, 0x2284, 0x2285, 0x2286,
                        0x2287, 0x2288, 0x2289, 0x228A, 0x228B, 0x22C4, 0x2243, 0x2244, 0x228C, 0x228D,
                        0x228E, 0x22D0, 0x22D1, 0x22D2, 0x22D3, 0x22C0, 0x22C1, 0x22C2, 0x22C3, 0x22CE,
                        0x22CF, 0x2295, 0x2297, 0x2296, 0x2298}));
    // Most Used and the three custom rows have no entry in m_charMaps. The first is computed from
    // the counts, and a custom row gets its entry from addToMap(); until then cellsForRow() takes
    // the missing entry as the sign to show its hint.
    m_mapNames = {MostUsed,
                  QStringLiteral("Calculus"),
                  QStringLiteral("Algebra"),
                  QStringLiteral("Statistics"),
                  QStringLiteral("Geometry"),
                  QStringLiteral("Superscript"),
                  QStringLiteral("Subscript"),
                  QStringLiteral("Logic"),
                  QStringLiteral("Custom1"),
                  QStringLiteral("Custom2"),
                  QStringLiteral("Custom3")};
}

// Row 0, Most Used, has nothing to show before the first use, so the start is then row 1, which is
// Calculus in the built-in order.
int CharacterPicker::initialRow() const
{
    return m_useCount.isEmpty() ? 1 : 0;
}

void CharacterPicker::addChar(const QString &symbol)
{
    // A symbol not yet counted is created at 0, so its first use makes it 1.
    m_useCount[symbol] += 1;
    if (m_owner)
        m_owner->insertCharacter(symbol);
    // Counts saved alone would be lost at the next start, because the constructor reads them only
    // when the maps key exists. The first use therefore saves everything, and later ones rewrite
    // just the counts.
    if (!m_defaults.contains(kMaps)) {
        saveMaps();
    } else {
        QVariantMap counts;
        for (auto it = m_useCount.begin(); it != m_useCount.end(); ++it)
            counts.insert(it.key(), it.value());
        m_defaults.setObjectForKey(counts, kCounts);
    }
}

void CharacterPicker::addToMap(int row, const QString &symbols)
{
    if (row < 0 || row >= m_mapNames.size())
        return;
    // This replaces the row's whole set: with "ab" stored, passing "c" leaves "c". An empty string
    // still makes an entry, so the hint for an unfilled custom row no longer appears.
    m_charMaps.insert(m_mapNames.at(row), symbols);
    saveMaps();
}

// Orders by falling count. Equal counts compare false both ways, as the standard sort requires,
// and a symbol without a count is taken as 0.
bool CharacterPicker::CompareUseCounts(const QString &a, const QString &b, const QHash<QString, int> &counts)
{
    return counts.value(a) > counts.value(b);
}

// For a row outside the list the result is empty and explain is cleared, but editText keeps what
// the caller had in it.
QStringList CharacterPicker::cellsForRow(int row, QString *explain, QString *editText) const
{
    QStringList cells;
    if (explain)
        explain->clear();
    if (row < 0 || row >= m_mapNames.size())
        return cells;
    const QString name = m_mapNames.at(row);
    const auto found = m_charMaps.constFind(name);
    const QString chars = found == m_charMaps.constEnd() ? QString() : found.value();
    for (QChar c : chars)
        cells << QString(c); // one cell per UTF-16 unit, as the sets are stored
    if (editText)
        *editText = chars;
    if (name == MostUsed) {
        // The keys come out of a hash in no defined order, and the stable sort leaves ties in that
        // order. Counts of a=3, b=5 and c=1 give b, a, c.
        QStringList used = m_useCount.keys();
        std::stable_sort(used.begin(), used.end(), [this](const QString &a, const QString &b) {
            return CompareUseCounts(a, b, m_useCount);
        });
        if (used.isEmpty() && explain)
            *explain = QCoreApplication::translate(
                "CharacterPicker",
                "This table will show the characters you use most often from all the other tables.");
        // A list shorter than the limit is taken whole.
        cells << used.mid(0, MostUsedLimit);
    } else if (found == m_charMaps.constEnd() && explain) {
        *explain = QCoreApplication::translate(
            "CharacterPicker",
            "Enter characters in the Edit box and hit Return to create a custom character map");
    }
    return cells;
}

bool CharacterPicker::renameRow(int row, const QString &name, QString *errorText)
{
    auto fail = [&](const QString &why) {
        qCWarning(lcCanvas) << "symbol set rename refused" << row << name << why;
        if (errorText)
            *errorText = why;
        return false;
    };
    // This comes first because the code below indexes m_mapNames with the row unchecked.
    if (!isRowEditable(row))
        return fail(QStringLiteral("not a custom set"));
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return fail(QStringLiteral("empty name"));
    const QString old = m_mapNames.at(row);
    // An unchanged name succeeds without a save; further down it would be refused as already used,
    // by itself.
    if (trimmed == old)
        return true;
    // Both containers are searched: a custom row without symbols is found only among the names,
    // and a match in the maps would have its symbols overwritten by the move below.
    if (m_mapNames.contains(trimmed) || m_charMaps.contains(trimmed))
        return fail(QStringLiteral("name already used"));
    m_mapNames[row] = trimmed;
    // The symbols move to the new key. A custom row never filled has none and stays without an
    // entry, so its hint remains.
    if (m_charMaps.contains(old))
        m_charMaps.insert(trimmed, m_charMaps.take(old));
    saveMaps();
    return true;
}

// Writes maps, names and counts together, so that the maps key never appears in the defaults
// without the other two being set as well.
void CharacterPicker::saveMaps()
{
    QVariantMap maps;
    for (auto it = m_charMaps.begin(); it != m_charMaps.end(); ++it)
        maps.insert(it.key(), it.value());
    QVariantList names;
    for (const QString &n : m_mapNames)
        names << n;
    QVariantMap counts;
    for (auto it = m_useCount.begin(); it != m_useCount.end(); ++it)
        counts.insert(it.key(), it.value());
    m_defaults.setObjectForKey(maps, kMaps);
    m_defaults.setObjectForKey(names, kNames);
    m_defaults.setObjectForKey(counts, kCounts);
}
