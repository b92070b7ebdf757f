/*
 * Shows the window for adding a subject: a name, an icon and whether to use the shared folder. The
 * constructor builds the widgets and wiring, and windowControllerDidLoadNib() fills the icon list
 * and shows the window. done() hands the choices to the ClassList and keeps the window open if it
 * refuses; the other ways out go through finish(), after which the controller deletes itself.
 */
#include "AddAWindowController.h"

#include "ClassList.h"
#include "IconView.h"
#include "SubjectIcons.h"
#include "iCloudManager.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

AddAWindowController::AddAWindowController(ClassList *owner, QObject *parent)
    : QObject(parent), m_owner(owner), m_window(std::make_unique<QWidget>(nullptr, Qt::Window))
{
    m_window->setWindowTitle(tr("Add A Subject"));
    auto *layout = new QVBoxLayout(m_window.get());
    auto *nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(tr("Subject Name:")));
    m_name = new QLineEdit;
    nameRow->addWidget(m_name);
    layout->addLayout(nameRow);

    m_icons = new QListWidget;
    m_icons->setViewMode(QListView::IconMode);
    m_icons->setIconSize(QSize(50, 50));
    m_icons->setGridSize(QSize(64, 64));
    m_icons->setMovement(QListView::Static);
    m_icons->setResizeMode(QListView::Adjust);
    m_icons->setSelectionMode(QAbstractItemView::SingleSelection);
    m_icons->setFixedHeight(160);
    layout->addWidget(m_icons);

    auto *buttons = new QHBoxLayout;
    m_iCloud = new QCheckBox(QStringLiteral("Store in Shared Folder"));
    buttons->addWidget(m_iCloud);
    buttons->addStretch();
    auto *cancel = new QPushButton(tr("Cancel"));
    auto *doneButton = new QPushButton(tr("Done"));
    doneButton->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(doneButton);
    layout->addLayout(buttons);

    connect(m_iCloud, &QCheckBox::clicked, this, &AddAWindowController::toggleiCloud);
    connect(cancel, &QPushButton::clicked, this, &AddAWindowController::cancel);
    connect(doneButton, &QPushButton::clicked, this, &AddAWindowController::done);
    // A default button reacts to Enter only inside a QDialog, and this window is a plain QWidget,
    // so Enter in the name field is connected separately.
    connect(m_name, &QLineEdit::returnPressed, this, &AddAWindowController::done);
    // One icon is always chosen: clicking the chosen one again does not clear it.
    connect(m_icons, &QListWidget::itemSelectionChanged, this, [this] {
        if (m_icons->selectedItems().isEmpty() && m_icons->count() > 0)
            m_icons->item(0)->setSelected(true);
        // Also bounded by m_icnViews, which can be shorter than the list while that is being
        // filled or cleared.
        for (int row = 0; row < m_icons->count() && row < m_icnViews.size(); ++row)
            m_icnViews[row]->setSelected(m_icons->item(row)->isSelected());
    });
}

AddAWindowController::~AddAWindowController() = default;

void AddAWindowController::windowControllerDidLoadNib()
{
    // Emptied first, because clearing the list deletes the cell widgets and can raise a selection
    // change; the handler then finds no cells to touch.
    m_icnViews.clear();
    m_icons->clear();
    // The cells draw the icons and their own selection; the list only lays them out and selects.
    m_icons->setStyleSheet(QStringLiteral("QListWidget::item:selected { background: transparent; }"));
    for (const QString &image : SubjectIcons::subjectIconNames()) {
        auto *item = new QListWidgetItem;
        item->setData(Qt::UserRole, image);
        item->setToolTip(image);
        item->setSizeHint(QSize(56, 56));
        m_icons->addItem(item);
        auto *cell = new IconView(image);
        cell->setRepresentedObject(cell->representedObject());
        m_icons->setItemWidget(item, cell);
        m_icnViews.append(cell);
    }
    // Done after the loop, so the selection handler finds every cell and marks the first. It needs
    // at least one icon name.
    m_icons->item(0)->setSelected(true);
    m_iCloud->setChecked(iCloudManager::iCloudEnabled());

    m_window->resize(420, 280);
    // Half of 420 by 280, so the window is centred: a 1920 by 1080 screen at the origin has its
    // centre at (959, 539), which puts the corner at (749, 399).
    if (QScreen *screen = m_window->screen())
        m_window->move(screen->geometry().center() - QPoint(210, 140));
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    m_name->setFocus();
}

void AddAWindowController::toggleiCloud()
{
    if (iCloudManager::iCloudEnabled())
        return;
    // This does not call the slot again, since it is connected to clicked, which setChecked() does
    // not emit.
    m_iCloud->setChecked(false);
    QMessageBox::warning(
        m_window.get(), QString(),
        tr("Shared Folder is currently disabled. Please use the System Preferences app to enable it."),
        QMessageBox::Ok);
}

void AddAWindowController::done()
{
    const QString typed = m_name->text();
    // An empty name counts as giving up, so nothing is created and no warning appears.
    if (typed.isEmpty())
        return cancel();
    const QList<QListWidgetItem *> chosen = m_icons->selectedItems();
    const QString image = chosen.isEmpty() ? SubjectIcons::subjectIconNames().constFirst()
                                           : chosen.constFirst()->data(Qt::UserRole).toString();
    if (!m_owner)
        return cancel();
    QString reason;
    if (!m_owner->createAClassImageIniCloud(typed, image, m_iCloud->isChecked() ? 1 : 0, &reason)) {
        // The window stays so the name can be corrected.
        QMessageBox::warning(m_window.get(), QString(), reason, QMessageBox::Ok);
        return;
    }
    finish();
}

void AddAWindowController::cancel()
{
    finish();
}

void AddAWindowController::finish()
{
    m_window->hide();
    // Deferred because this runs inside a signal from a widget of the window; deleting at once
    // would destroy the sender, as the window goes with the controller.
    deleteLater();
}
