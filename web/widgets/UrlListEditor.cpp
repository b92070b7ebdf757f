/*
 * Builds the bookmark table with its buttons and puts it into a kept subject window or a
 * self-deleting sheet. Buttons and keys call the editor's slots, which change the UrlListModel;
 * the model answers with signals that update the problem line, show a failure or pass the change
 * on to a hook shared by the whole process. Subject windows sit in a static table keyed by folder,
 * so a second request finds the first window. The state of the buttons is worked out again from
 * the table's selection after each change of it.
 */
#include "UrlListEditor.h"

#include "UrlListModel.h"
#include "WebLog.h"

#include <QAction>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QVBoxLayout>
#include <memory>
#include <utility>

namespace {

// A function-local static, shared by every editor and empty until setListChangedHook() fills it,
// so callers test it before the call.
std::function<void(UrlListStore::Kind)> &listChangedHook()
{
    static std::function<void(UrlListStore::Kind)> hook;
    return hook;
}

// The subject editors by folder, made on first use and kept until the application goes.
QHash<QString, QPointer<QWidget>> &subjectWindows()
{
    static QHash<QString, QPointer<QWidget>> windows;
    return windows;
}

// Runs as a post routine while the application object goes. The windows have no parent to delete
// them, and widgets must not outlive the application. A window already gone leaves a null pointer,
// which delete accepts.
void deleteSubjectWindows()
{
    for (const QPointer<QWidget> &window : std::as_const(subjectWindows()))
        delete window.data();
    subjectWindows().clear();
}

// Different spellings of one folder must give one key, or it would get two windows:
// "/notes/x/../Math/" and "/notes/Math" both become "/notes/Math". Symbolic links are not
// resolved.
QString folderKey(const QString &classPath)
{
    return QDir::cleanPath(QFileInfo(classPath).absoluteFilePath());
}

} // namespace

UrlListEditor::UrlListEditor(std::unique_ptr<UrlListStore> store, QWidget *parent)
    : QWidget(parent), m_model(new UrlListModel(std::move(store), this))
{
    m_problem = new QLabel(this);
    m_problem->setWordWrap(true);
    m_problem->setTextFormat(Qt::PlainText);
    m_problem->hide();

    m_table = new QTableView(this);
    m_table->setModel(m_model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setAlternatingRowColors(true);
    m_table->verticalHeader()->setDefaultSectionSize(24);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                             QAbstractItemView::SelectedClicked);

    m_done = new QPushButton(tr("Done"), this);
    m_add = new QPushButton(tr("Add"), this);
    m_moveUp = new QPushButton(tr("Move Up"), this);
    m_moveDown = new QPushButton(tr("Move Down"), this);
    m_deleteButton = new QPushButton(tr("Delete"), this);
    // Nothing is selected yet; selectionChanged() enables these three when a selection allows it.
    m_deleteButton->setEnabled(false);
    m_moveUp->setEnabled(false);
    m_moveDown->setEnabled(false);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_done);
    buttons->addStretch(1);
    buttons->addWidget(m_add);
    buttons->addWidget(m_moveUp);
    buttons->addWidget(m_moveDown);
    buttons->addWidget(m_deleteButton);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->addWidget(m_problem);
    layout->addWidget(m_table, 1);
    layout->addLayout(buttons);

    // The Delete key deletes the selected rows, as the button does; while a cell is edited the key
    // goes to the cell's editor, not to the table.
    auto *deleteKey = new QAction(m_table);
    deleteKey->setShortcuts({QKeySequence::Delete, QKeySequence(Qt::Key_Backspace)});
    deleteKey->setShortcutContext(Qt::WidgetShortcut);
    m_table->addAction(deleteKey);
    connect(deleteKey, &QAction::triggered, this, &UrlListEditor::deleteSelected);

    connect(m_done, &QPushButton::clicked, this, &UrlListEditor::closeThis);
    connect(m_add, &QPushButton::clicked, this, &UrlListEditor::addEntry);
    connect(m_deleteButton, &QPushButton::clicked, this, &UrlListEditor::deleteSelected);
    connect(m_moveUp, &QPushButton::clicked, this, &UrlListEditor::moveUp);
    connect(m_moveDown, &QPushButton::clicked, this, &UrlListEditor::moveDown);
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &UrlListEditor::selectionChanged);
    // A model reset drops the selection without a selectionChanged signal, so the buttons need
    // this second trigger.
    connect(m_model, &QAbstractItemModel::modelReset, this, &UrlListEditor::selectionChanged);
    connect(m_model, &UrlListModel::failed, this, &UrlListEditor::reportFailure);
    // Said on the editor's own line, without a dialog: the table keeps the address it had.
    connect(m_model, &UrlListModel::refused, this, [this](const QString &why) {
        m_problem->setText(why);
        m_problem->show();
    });
    connect(m_model, &UrlListModel::listChanged, this, [this] {
        // Also wipes a refusal left on the line by an earlier entry, since the text is set again
        // from the model's read error.
        showProblem();
        // After the change has run its course: the menus may ask this editor to reload.
        const UrlListStore::Kind kind = m_model->store().kind();
        // This editor is the context object, so the queued call is dropped if the editor is
        // deleted first; kind is copied, so the call itself does not touch the editor.
        QMetaObject::invokeMethod(
            this,
            [kind] {
                if (listChangedHook())
                    listChangedHook()(kind);
            },
            Qt::QueuedConnection);
    });
    showProblem();
}

UrlListEditor::~UrlListEditor() = default;

QString UrlListEditor::classPath() const
{
    return m_model->store().classPath();
}

void UrlListEditor::setListChangedHook(std::function<void(UrlListStore::Kind)> hook)
{
    listChangedHook() = std::move(hook);
}

UrlListEditor *UrlListEditor::showEditorFor(const QString &classPath, bool *made)
{
    if (made)
        *made = false;
    if (classPath.isEmpty())
        return nullptr;
    const QString key = folderKey(classPath);
    // Indexing adds an empty entry for a new folder. Nothing may be added to the table while this
    // reference is in use, because growing the table can move its entries.
    QPointer<QWidget> &window = subjectWindows()[key];
    if (window) {
        // Shown again: with what the file holds now, which the note may have added to.
        if (auto *editor = window->findChild<UrlListEditor *>())
            editor->reloadBookmarks();
    } else {
        // The entry just added counts, so the size is 1 for the first folder, and the clean-up is
        // registered then.
        if (subjectWindows().size() == 1)
            qAddPostRoutine(deleteSubjectWindows);
        window = new QWidget(nullptr, Qt::Window);
        window->setWindowTitle(tr("Bookmarks of %1").arg(QFileInfo(key).completeBaseName()));
        window->resize(600, 400);
        auto *layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new UrlListEditor(UrlListStore::subject(key), window));
        if (made)
            *made = true;
        // Centred on the free area when first made: a 600 wide window on an area 1920 wide
        // starting at 0 goes to x = 660. Later calls leave it where the user put it.
        if (const QScreen *screen = window->screen()) {
            const QRect area = screen->availableGeometry();
            window->move(area.x() + (area.width() - window->width()) / 2,
                         area.y() + (area.height() - window->height()) / 2);
        }
    }
    window->show();
    window->raise();
    window->activateWindow();
    return window->findChild<UrlListEditor *>();
}

// The dialog owns the editor, and open() returns at once, so the caller gets the editor while the
// sheet is still up. Without a note window the sheet blocks the whole application instead of one
// window.
UrlListEditor *UrlListEditor::presentSheet(QWidget *noteWindow, std::unique_ptr<UrlListStore> store,
                                           const QString &title, std::function<void()> done)
{
    auto *sheet = new QDialog(noteWindow);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(noteWindow ? Qt::WindowModal : Qt::ApplicationModal);
    sheet->setWindowTitle(title);
    sheet->resize(600, 400);
    auto *layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *editor = new UrlListEditor(std::move(store), sheet);
    layout->addWidget(editor);
    if (done) {
        // Once, when the sheet ends or goes with its window.
        auto once = std::make_shared<std::function<void()>>(std::move(done));
        // The function is emptied before it runs. finished and destroyed can both arrive for one
        // sheet, and the second one then finds nothing to call.
        const auto end = [once] {
            if (auto run = std::exchange(*once, nullptr))
                run();
        };
        connect(sheet, &QDialog::finished, sheet, end);
        // Covers a sheet deleted without having finished, for instance along with noteWindow. The
        // sheet is being destroyed at that point, so done() must not use it or the editor.
        connect(sheet, &QObject::destroyed, end);
    }
    sheet->open();
    return editor;
}

void UrlListEditor::setEditingBookmarks()
{
    m_editingBookmarks = true;
    m_done->hide();
}

void UrlListEditor::reloadBookmarks()
{
    m_model->reload();
    showProblem();
}

// Accepting a sheet emits finished, which runs done(), and then deletes it. Another enclosing
// window is just hidden and can be shown again; an editor that is its own window is left alone.
void UrlListEditor::closeThis()
{
    QWidget *own = window();
    if (auto *sheet = qobject_cast<QDialog *>(own)) {
        sheet->accept();
        return;
    }
    if (own != this)
        own->hide();
}

void UrlListEditor::deleteSelected()
{
    // Row numbers are copied out before the removal, because the removal changes what the
    // selection's indexes point at.
    QList<int> rows;
    for (const QModelIndex &index : m_table->selectionModel()->selectedRows())
        rows << index.row();
    if (rows.isEmpty())
        return;
    qCDebug(lcWeb) << "removing bookmark rows" << rows;
    m_model->removeEntries(rows);
    m_table->clearSelection();
    // Called directly, since clearing a selection that is already empty emits no signal.
    selectionChanged();
}

void UrlListEditor::addEntry()
{
    const int row = m_model->addEntry(tr("New Bookmark"), QStringLiteral("https://"));
    // A negative row means no entry was added, so there is nothing to select or edit.
    if (row < 0)
        return;
    selectRow(row);
    const QModelIndex title = m_model->index(row, UrlListModel::TitleColumn);
    // selectRow() leaves the current index where it was; the keyboard position has to follow to
    // the new title as well.
    m_table->setCurrentIndex(title);
    m_table->edit(title);
}

void UrlListEditor::moveUp()
{
    moveSelected(-1);
}

void UrlListEditor::moveDown()
{
    moveSelected(1);
}

// Works on exactly one selected row. The row the model returns is selected again, so repeated
// clicks carry the same entry along: from row 3, Move Up selects row 2. A negative result leaves
// the selection as it is.
void UrlListEditor::moveSelected(int step)
{
    const QModelIndexList rows = m_table->selectionModel()->selectedRows();
    if (rows.size() != 1)
        return;
    const int from = rows.first().row();
    const int row = m_model->moveEntry(from, from + step);
    if (row >= 0)
        selectRow(row);
}

void UrlListEditor::selectRow(int row)
{
    m_table->selectionModel()->select(m_model->index(row, 0),
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_table->scrollTo(m_model->index(row, 0));
}

// Moving needs a single row with a neighbour on that side. With 5 rows and row 4 selected, Move Up
// is on and Move Down is off, as 4 < 4 fails.
void UrlListEditor::selectionChanged()
{
    const QModelIndexList rows = m_table->selectionModel()->selectedRows();
    m_deleteButton->setEnabled(!rows.isEmpty());
    const bool one = rows.size() == 1;
    m_moveUp->setEnabled(one && rows.first().row() > 0);
    m_moveDown->setEnabled(one && rows.first().row() < m_model->rowCount() - 1);
}

void UrlListEditor::showProblem()
{
    const QString problem = m_model->readError();
    m_problem->setText(problem);
    m_problem->setVisible(!problem.isEmpty());
}

void UrlListEditor::reportFailure(const QString &errorText)
{
    QMessageBox::warning(this, tr("Bookmarks"), tr("The change could not be saved.\n\n%1").arg(errorText));
}
