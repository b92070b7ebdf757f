#pragma once
#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <QVariantList>
#include <memory>

#include "UrlListStore.h"

class UrlListEdit;

// The table of a BookmarkEntry list for its editor: column 0 the entries' "title", column 1 their
// "url", both editable. Every change is applied where the list lives (UrlListStore) and the table
// then shows the list as stored, entries added meanwhile by others included; a change that cannot
// be stored leaves the table as it was and is reported by failed(). Only "title" and "url" are
// ever changed: other keys of an entry stay. An address that would never open from the list (a
// script, a local file) is not stored and refused() says why. Owned by its editor; main thread.
class UrlListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column
    {
        TitleColumn = 0,
        URLColumn = 1,
    };

    explicit UrlListModel(std::unique_ptr<UrlListStore> store, QObject *parent = nullptr);
    ~UrlListModel() override;

    UrlListStore &store() const { return *m_store; }
    // The list as shown (the urlList of the editor).
    const QVariantList &urlList() const { return m_list; }
    // Why the stored list could not be read at the last reload; empty when it could.
    QString readError() const { return m_readError; }

    // Reads the list afresh from where it lives.
    void reload();

    // Each answers the row of the entry it concerns afterwards (-1 when none, or on failure).
    int addEntry(const QString &title, const QString &url);
    bool removeEntries(const QList<int> &rows);
    int moveEntry(int from, int to);
    int setField(int row, const QString &key, const QString &text);

    // QAbstractTableModel
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

signals:
    // A change was stored (emitted after the table shows it).
    void listChanged();
    // A change could not be stored; errorText says why.
    void failed(const QString &errorText);
    // An entry's address was not taken, as it would never open; why is a short sentence.
    void refused(const QString &why);

private:
    int commit(const UrlListEdit &edit);
    // False, after refused(), for an address the list would store but never open.
    bool acceptsURL(const QString &url);
    void show(const QVariantList &list);

    std::unique_ptr<UrlListStore> m_store;
    QVariantList m_list;
    QString m_readError;
};
