#pragma once
#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

// One change the user made to a BookmarkEntry list ({"title", "url"} and any other keys) in its
// editor, kept in a form that applies again to a newer copy of the list: each entry the change
// concerns is found by what it holds, at the row the editor showed it when it is still there,
// else at the nearest row that holds the same entry. An entry no longer there is left alone.
// Value type; any thread.
class UrlListEdit
{
public:
    enum class Kind
    {
        SetField, // one entry's "title" or "url" takes new text; its other keys stay
        Remove,   // entries leave the list
        Add,      // a new entry at the end
        Move,     // one entry to another row
    };

    // seen: the list as the editor shows it; rows index into it.
    static UrlListEdit setField(const QVariantList &seen, int row, const QString &key, const QString &text);
    static UrlListEdit remove(const QVariantList &seen, const QList<int> &rows);
    static UrlListEdit add(const QVariantMap &entry);
    static UrlListEdit move(const QVariantList &seen, int from, int to);

    Kind kind() const { return m_kind; }
    // Whether the edit changes anything of the list it was made on.
    bool isEmpty() const { return m_rows.isEmpty() && m_kind != Kind::Add; }

    // Applies the edit to list; answers the row the edited, added or moved entry has afterwards,
    // -1 when there is none (a removal, or an entry that is gone).
    int applyTo(QVariantList &list) const;

    // Where entry is in list: at row when it is there, else at the nearest row holding it; -1.
    static int locate(const QVariantList &list, int row, const QVariant &entry);

private:
    Kind m_kind = Kind::Add;
    QList<int> m_rows;   // rows in the editor's list, highest first for a removal
    QVariantList m_seen; // the entries at those rows as the editor showed them
    QString m_key;       // SetField
    QString m_text;      // SetField
    QVariantMap m_added; // Add
    int m_to = 0;        // Move: the row it goes to
};
