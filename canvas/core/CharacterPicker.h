#pragma once
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class UserDefaults;

// What the symbol picker needs of its note: insert a symbol at the selection as if typed.
class CharacterPickerOwner
{
public:
    virtual ~CharacterPickerOwner() = default;
    virtual void insertCharacter(const QString &symbol) = 0;
};

// The symbol picker's sets, set names and use counts, kept in the user defaults
// ("characterMaps", "characterMapNames", "characterUseCount"). The palette window
// (CharacterPickerPalette) shows it. Owned by the note; main thread.
class CharacterPicker
{
public:
    static const QString MostUsed;
    // Rows of the custom sets start here (the three rows after the built-in sets).
    static constexpr int FirstEditableRow = 8;
    // "Most Used" shows at most this many counted symbols.
    static constexpr int MostUsedLimit = 40;

    // Reads the stored sets, or starts from the built-in sets when none are stored (nothing is
    // written until the first insertion or edit).
    explicit CharacterPicker(UserDefaults &defaults);

    CharacterPickerOwner *owner() const { return m_owner; }
    void setOwner(CharacterPickerOwner *owner) { m_owner = owner; }

    const QHash<QString, QString> &charMaps() const { return m_charMaps; }
    const QStringList &mapNames() const { return m_mapNames; }
    const QHash<QString, int> &useCount() const { return m_useCount; }

    // The row selected when the palette opens: "Most Used" once a symbol was counted, else the
    // first built-in set.
    int initialRow() const;

    // One symbol chosen in the grid: counted, inserted into the note, stored.
    void addChar(const QString &symbol);
    // The Edit field's text becomes the symbols of the set at `row` (built-in sets included).
    void addToMap(int row, const QString &symbols);

    // The cells of the set at `row`, one per UTF-16 unit ("Most Used": its stored symbols, then
    // the most used symbols, highest count first). `explain` is set to the message the palette
    // shows when the set is empty, and `editText` to what the Edit field shows.
    QStringList cellsForRow(int row, QString *explain = nullptr, QString *editText = nullptr) const;

    bool isRowEditable(int row) const { return row >= FirstEditableRow && row < m_mapNames.size(); }
    // Renames the set at `row`, moving its symbols. Refuses (false, with the reason) a row that is
    // not a custom set, an empty name, and the name of another set.
    bool renameRow(int row, const QString &name, QString *errorText = nullptr);

    void saveMaps();

    // a before b when a's count is higher.
    static bool CompareUseCounts(const QString &a, const QString &b, const QHash<QString, int> &counts);

private:
    void loadBuiltInSets();

    UserDefaults &m_defaults;
    CharacterPickerOwner *m_owner = nullptr;
    QHash<QString, QString> m_charMaps;
    QStringList m_mapNames;
    QHash<QString, int> m_useCount;
};
