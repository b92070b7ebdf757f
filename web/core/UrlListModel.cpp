/*
 * Presents a stored list of titles and addresses as an editable two-column table. Each change is
 * made into a UrlListEdit from the rows on show, and commit applies it to the list the store hands
 * over, which may have changed since it was loaded. The table then takes over the list that was
 * stored, with the smallest model signal that fits, so that selection and open editors survive
 * where possible. Addresses are checked before an edit is made, in addEntry and setField.
 */
#include "UrlListModel.h"

#include "UrlListEdit.h"
#include "WebAddress.h"
#include "WebLog.h"

#include <QUrl>

namespace {

const QString kTitle = QStringLiteral("title");
const QString kURL = QStringLiteral("url");

QString keyOf(int column)
{
    return column == UrlListModel::TitleColumn ? kTitle : kURL;
}

} // namespace

UrlListModel::UrlListModel(std::unique_ptr<UrlListStore> store, QObject *parent)
    : QAbstractTableModel(parent), m_store(std::move(store))
{
    reload();
}

UrlListModel::~UrlListModel() = default;

void UrlListModel::reload()
{
    const BookmarkLists::Result stored = m_store->load();
    m_readError = stored.errorText;
    show(stored.list);
}

void UrlListModel::show(const QVariantList &list)
{
    // An unchanged list keeps the view's selection and any cell being edited.
    if (list == m_list)
        return;
    beginResetModel();
    m_list = list;
    endResetModel();
}

int UrlListModel::commit(const UrlListEdit &edit)
{
    if (edit.isEmpty())
        return -1;
    // The edit is tried on a copy of the shown list first. If the stored result equals this copy,
    // nobody else's change came in between and a narrow update is enough; otherwise show resets
    // the table.
    QVariantList expected = m_list;
    const int expectedRow = edit.applyTo(expected);
    int row = -1;
    QVariantList stored;
    QString error;
    // The row is taken from the run on the store's own list, where the entry may sit elsewhere
    // than in the view. On failure the shown list stays as it was.
    if (!m_store->change([&](QVariantList &list) { row = edit.applyTo(list); }, &stored, &error)) {
        qCWarning(lcWeb) << "bookmark list change not stored" << error;
        emit failed(error);
        return -1;
    }
    m_readError.clear();
    if (stored == expected && row == expectedRow && edit.kind() == UrlListEdit::Kind::SetField) {
        // Nobody else changed the list: only the edited cell changes, so the view keeps its state.
        m_list = stored;
        emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    } else if (stored == expected && edit.kind() == UrlListEdit::Kind::Add) {
        // Views must be told before m_list grows. The entry is appended, so its row is the old
        // size: 3 in a list of three.
        beginInsertRows({}, int(m_list.size()), int(m_list.size()));
        m_list = stored;
        endInsertRows();
    } else {
        show(stored);
    }
    // Sent after every stored change, including one whose entry was no longer found, where the
    // returned row is -1.
    emit listChanged();
    return row;
}

bool UrlListModel::acceptsURL(const QString &url)
{
    // A list's entries open as typed addresses do; cleared text is left to the user to fill in.
    if (url.trimmed().isEmpty() || WebAddress::opensWhenTyped(url))
        return true;
    // Only the scheme is logged, not the address itself.
    qCWarning(lcWeb) << "bookmark address refused:" << QUrl(url).scheme();
    emit refused(tr("A bookmark to this kind of address would never open, so it was not saved."));
    return false;
}

int UrlListModel::addEntry(const QString &title, const QString &url)
{
    if (!acceptsURL(url))
        return -1;
    return commit(UrlListEdit::add({{kTitle, title}, {kURL, url}}));
}

bool UrlListModel::removeEntries(const QList<int> &rows)
{
    const UrlListEdit edit = UrlListEdit::remove(m_list, rows);
    if (edit.isEmpty())
        return false;
    // commit returns -1 for a removal even when it was stored, so the outcome is read from the
    // length of the shown list.
    const qsizetype before = m_list.size();
    commit(edit);
    return m_list.size() < before;
}

int UrlListModel::moveEntry(int from, int to)
{
    return commit(UrlListEdit::move(m_list, from, to));
}

int UrlListModel::setField(int row, const QString &key, const QString &text)
{
    // Only addresses are checked; a title may be any text.
    if (key == kURL && !acceptsURL(text))
        return -1;
    return commit(UrlListEdit::setField(m_list, row, key, text));
}

int UrlListModel::rowCount(const QModelIndex &parent) const
{
    // A table has no rows below its cells, so a valid parent has to give 0.
    return parent.isValid() ? 0 : int(m_list.size());
}

int UrlListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant UrlListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_list.size() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    // An entry lacking the key, or one that is not a map, shows as an empty cell.
    return m_list.at(index.row()).toMap().value(keyOf(index.column())).toString();
}

bool UrlListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::EditRole || index.row() >= m_list.size())
        return false;
    const QString text = value.toString();
    // Closing an editor without a change counts as success here; setField would return -1 for it,
    // which would look like a refusal.
    if (data(index, role).toString() == text)
        return true;
    return setField(index.row(), keyOf(index.column()), text) >= 0;
}

QVariant UrlListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    return section == TitleColumn ? QStringLiteral("Title") : QStringLiteral("URL");
}

Qt::ItemFlags UrlListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable;
}
