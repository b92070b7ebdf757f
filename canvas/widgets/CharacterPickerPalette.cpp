/*
 * Keeps a list of symbol sets, a grid of symbols and an edit line in step with a CharacterPicker,
 * which supplies their contents. Selecting a set runs showRow, which asks the picker for that
 * row's cells and refills the grid and the field. A click in the grid hands the symbol to the
 * picker, while Return passes the field's text to it and reads the row again. List rows and picker
 * rows share one numbering, so both must stay in the same order.
 */
#include "CharacterPickerPalette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QVBoxLayout>

#include "CharacterPicker.h"
#include "TakeAwareAlert.h"

CharacterPickerPalette::CharacterPickerPalette(CharacterPicker &picker, QWidget *parent)
    : QWidget(parent, Qt::Tool), m_picker(picker), m_sets(new QListWidget(this)),
      m_grid(new QListWidget(this)), m_edit(new QLineEdit(this))
{
    setWindowTitle(tr("Symbols"));
    resize(305, 250);

    m_sets->setFixedWidth(102);
    // Filled before itemChanged is connected, so creating the items and setting their flags does
    // not run onSetRenamed.
    for (int row = 0; row < picker.mapNames().size(); ++row) {
        auto *item = new QListWidgetItem(picker.mapNames().at(row), m_sets);
        if (picker.isRowEditable(row))
            item->setFlags(item->flags() | Qt::ItemIsEditable);
    }

    m_grid->setViewMode(QListView::IconMode);
    m_grid->setGridSize(QSize(25, 25));
    m_grid->setResizeMode(QListView::Adjust);
    m_grid->setMovement(QListView::Static);
    m_grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    QFont symbolFont = m_grid->font();
    symbolFont.setPixelSize(18);
    m_grid->setFont(symbolFont);

    auto *editRow = new QHBoxLayout;
    auto *label = new QLabel(tr("Edit:"), this);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    editRow->addWidget(label);
    editRow->addWidget(m_edit);
    auto *right = new QVBoxLayout;
    right->addWidget(m_grid);
    right->addLayout(editRow);
    auto *top = new QHBoxLayout(this);
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(m_sets);
    top->addLayout(right);

    connect(m_sets, &QListWidget::currentRowChanged, this, &CharacterPickerPalette::showRow);
    connect(m_sets, &QListWidget::itemChanged, this, &CharacterPickerPalette::onSetRenamed);
    connect(m_grid, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { m_picker.addChar(item->text()); });
    connect(m_edit, &QLineEdit::returnPressed, this, &CharacterPickerPalette::addToMap);

    // Selected after the connections are made, so the row change reaches showRow and fills the
    // grid and the field for the first time.
    m_sets->setCurrentRow(picker.initialRow());
}

void CharacterPickerPalette::alert(const QString &message)
{
    if (m_alert)
        m_alert(message);
    else
        TakeAwareAlert::show(this, QMessageBox::Information, QString(), message);
}

void CharacterPickerPalette::showRow(int row)
{
    // currentRowChanged reports -1 when no row is current.
    if (row < 0)
        return;
    QString explain;
    QString editText;
    const QStringList cells = m_picker.cellsForRow(row, &explain, &editText);
    m_edit->setText(editText);
    m_grid->clear();
    for (const QString &cell : cells)
        new QListWidgetItem(cell, m_grid);
    if (!explain.isEmpty())
        alert(explain);
}

void CharacterPickerPalette::addToMap()
{
    const int row = m_sets->currentRow();
    if (row < 0)
        return;
    m_picker.addToMap(row, m_edit->text());
    showRow(row);
}

void CharacterPickerPalette::onSetRenamed(QListWidgetItem *item)
{
    if (m_filling)
        return;
    const int row = m_sets->row(item);
    // itemChanged also comes for changes other than the text, so an unchanged name ends here.
    if (row < 0 || row >= m_picker.mapNames().size() || item->text() == m_picker.mapNames().at(row))
        return;
    QString error;
    if (!m_picker.renameRow(row, item->text(), &error)) {
        // setText emits itemChanged again at once; the flag makes that nested call return.
        m_filling = true;
        item->setText(m_picker.mapNames().at(row)); // the old name stays
        m_filling = false;
        alert(tr("A symbol set needs a name of its own."));
    }
}
