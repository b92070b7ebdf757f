/*
 * Shows the subjects of a ClassList in a table and opens the selected one's pane in a popover next
 * to its row. Table signals lead to the list's commands, and the list's signals lead back to
 * reloadTable, reloadProjAt or a row selection. A new selection runs selectionChanged, which calls
 * openProjForRow to replace m_proj and then size, place and show the popover. While m_filling is
 * set, the table's change and selection signals are ignored, so that refilling is not taken for
 * user input.
 */
#include "ClassListWindow.h"

#include "AddAWindowController.h"
#include "ClassList.h"
#include "ClassProj.h"
#include "ClassTableView.h"
#include "FilePanels.h"
#include "OrganizerLog.h"
#include "SubjectIcons.h"
#include "TimelineView.h"

#include <QCheckBox>
#include <QEvent>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// True for each platform name that starts with "wayland", such as "wayland-egl". It decides both
// the popover's window type and whether placePopover may move it once shown.
bool placedByParent()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

} // namespace

ClassListWindow::ClassListWindow(ClassList *list, QObject *parent)
    : QObject(parent), m_list(list), m_window(std::make_unique<QWidget>(nullptr, Qt::Window))
{
    m_window->setWindowTitle(QString());
    m_window->setMinimumSize(300, 300);
    // eventFilter turns this window's activation into classListBecameMain.
    m_window->installEventFilter(this);

    auto *layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(5, 10, 5, 5);
    m_menuBar = new QMenuBar(m_window.get());
    layout->setMenuBar(m_menuBar);
    m_classTable = new ClassTableView(list, m_window.get());
    // The name editor opens in the viewport: it writes in the rows' own size.
    m_classTable->viewport()->setFont(rowFont());
    layout->addWidget(m_classTable);

    auto *bottom = new QHBoxLayout;
    m_showArchives = new QCheckBox(QStringLiteral("Show Archived"));
    m_showArchives->setChecked(list->showArchivedClasses());
    m_settings = new QPushButton(QStringLiteral("\u2699"));
    m_settings->setToolTip(tr("Subject options"));
    m_settings->setFixedSize(40, 30);
    // Stays disabled until selectionChanged sees a selected row, since the gear's menu acts on a
    // row.
    m_settings->setEnabled(false);
    auto *add = new QPushButton(tr("Add A Subject"));
    bottom->addWidget(m_showArchives);
    bottom->addStretch();
    bottom->addWidget(m_settings);
    bottom->addStretch();
    bottom->addWidget(add);
    layout->addLayout(bottom);

    connect(add, &QPushButton::clicked, this, &ClassListWindow::btnPressed);
    connect(m_settings, &QPushButton::clicked, this, &ClassListWindow::showOptions);
    connect(m_showArchives, &QCheckBox::toggled, this, &ClassListWindow::showArchives);
    connect(m_classTable, &QTableWidget::itemSelectionChanged, this, &ClassListWindow::selectionChanged);
    connect(m_classTable, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        if (m_filling)
            return;
        // Renaming reloads the table, which replaces this item: finish the edit first.
        const int row = item->row();
        // Row and text are copied because the item may already be deleted when the queued call
        // runs.
        const QString text = item->text();
        QMetaObject::invokeMethod(
            this, [this, row, text] { rowEdited(row, text); }, Qt::QueuedConnection);
    });
    connect(m_classTable, &ClassTableView::renameRequested, this, [this](int row) {
        closePopover();
        if (QTableWidgetItem *item = m_classTable->item(row, 0))
            m_classTable->editItem(item);
    });
    connect(m_classTable, &ClassTableView::archiveRequested, this, &ClassListWindow::archiveRow);
    connect(m_classTable, &ClassTableView::iCloudRequested, this, &ClassListWindow::toggleICloudRow);
    connect(m_classTable, &ClassTableView::deleteRequested, this, &ClassListWindow::requestDelete);
    connect(m_classTable, &ClassTableView::exportRequested, this, &ClassListWindow::exportClassNumber);
    connect(list, &ClassList::reloaded, this, &ClassListWindow::reloadTable);
    // Emitted on the caller's thread (the update loop among them): the receiver context queues it.
    connect(list, &ClassList::projReloadRequested, this, &ClassListWindow::reloadProjAt);
    connect(list, &ClassList::rowSelectionRequested, this, [this](int row) {
        // The current row can remain set with nothing selected, as after clearSelection, so both
        // are tested. A row that is already selected is left alone.
        if (m_classTable->currentRow() != row || m_classTable->selectedItems().isEmpty())
            m_classTable->selectRow(row);
    });
    // A file dropped on a row goes to that subject's timeline, which the selection above has just
    // opened; no popover opens for drops here.
    list->setTimelineDropHandler([this](const QString &classPath, const QUrl &url) {
        // The pane is used only if it belongs to the subject that took the drop; otherwise the
        // handler logs a warning and returns false.
        TimelineView *tlv = m_proj && m_proj->classPath() == classPath ? m_proj->tlv() : nullptr;
        if (!tlv) {
            qCWarning(lcOrganizer) << "no timeline open for a drop on" << classPath;
            return false;
        }
        return tlv->acceptDropOfURLAcceptable(url, 2);
    });

    // The first fill is done by hand; later ones come from the list's reloaded signal.
    reloadTable();
    m_window->resize(300, 440);
    if (QScreen *screen = m_window->screen()) {
        const QRect area = screen->availableGeometry();
        m_window->move(area.left(), area.top() + 20);
    }
}

namespace {
ClassListWindow *s_sharedWindow = nullptr;
} // namespace

ClassListWindow &ClassListWindow::theClassListWindow()
{
    if (!s_sharedWindow) {
        // The pointer is set before show, so existingClassListWindow already finds the window if
        // showing it triggers a call there.
        s_sharedWindow = new ClassListWindow(&ClassList::theClassList()); // never released
        s_sharedWindow->show();
        emit s_sharedWindow->classListBecameMain();
    }
    return *s_sharedWindow;
}

ClassListWindow *ClassListWindow::existingClassListWindow()
{
    return s_sharedWindow;
}

// After this body m_proj goes before m_window, being declared later. Its view has the popover as
// parent by then, so ClassProj leaves it alone and it is deleted with the window's children.
ClassListWindow::~ClassListWindow()
{
    closePopover();
    if (m_window)
        m_window->removeEventFilter(this);
}

void ClassListWindow::show()
{
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

QIcon ClassListWindow::iconedNameIsArchiveIsiCloudPath(bool isArchive, bool isiCloud, const QString &path)
{
    const QImage own(path + QLatin1String("/icon.png"));
    // A missing or undecodable icon.png gives a null image, and the stock image is chosen from the
    // two flags: archived and in iCloud gives classarchive_icloud_small.png.
    if (own.isNull() || own.width() <= 0) {
        const char *stock = isArchive
                                ? (isiCloud ? "classarchive_icloud_small.png" : "classarchive_small.png")
                                : (isiCloud ? "classicon_icloud_small.png" : "classicon_small.png");
        return QIcon(QPixmap::fromImage(SubjectIcons::imageNamed(QString::fromLatin1(stock))));
    }
    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied); // 20 points at twice the density
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (isArchive) {
        // White below an icon drawn at 0.7 opacity fades it instead of letting the row's
        // background through: an opaque black pixel ends up at about 30% of full white.
        painter.fillRect(image.rect(), Qt::white);
        painter.setOpacity(0.7);
    }
    painter.drawImage(image.rect(), own);
    if (isiCloud) {
        painter.setOpacity(isArchive ? 0.7 : 1.0);
        // The badge fills the bottom-left corner: 16 + 24 = 40 reaches the lower edge, and at
        // twice the density it measures 12 points. Its opacity is set again to match the icon's
        // state.
        painter.drawImage(QRect(0, 16, 24, 24),
                          SubjectIcons::imageNamed(QStringLiteral("icon_icloud_shadowed.png")));
    }
    // Painting has to end before the image is given its density and converted, as the painter
    // works on the image itself.
    painter.end();
    image.setDevicePixelRatio(2.0);
    return QIcon(QPixmap::fromImage(image));
}

QFont ClassListWindow::rowFont() const
{
    QFont font = m_classTable->font();
    font.setPixelSize(16);
    return font;
}

void ClassListWindow::reloadTable()
{
    // Refilling drops the selection, and the popover belongs to a selected row, so it is hidden
    // first. m_proj stays and can still be reloaded through reloadProjAt.
    closePopover();
    // Covers clearSelection and each setItem below. Without it, filling the names would be queued
    // as renames through rowEdited.
    m_filling = true;
    m_classTable->clearSelection();
    const QList<SubjectRecord> rows = m_list ? m_list->classes() : QList<SubjectRecord>();
    m_classTable->setRowCount(int(rows.size()));
    for (int i = 0; i < rows.size(); ++i) {
        const SubjectRecord &r = rows.at(i);
        auto *item = new QTableWidgetItem(
            iconedNameIsArchiveIsiCloudPath(m_list->isArchivedRow(i), m_list->isICloudRow(i), r.path),
            r.classname);
        item->setFont(rowFont());
        // The path travels with the item, so selection handling reads it from there and needs no
        // lookup by row number.
        item->setData(Qt::UserRole, r.path);
        // The table takes ownership of the item and deletes the one that was in this cell.
        m_classTable->setItem(i, 0, item);
    }
    m_filling = false;
    // selectionChanged returned early during the refill, so the gear is disabled here.
    m_settings->setEnabled(false);
}

void ClassListWindow::selectionChanged()
{
    if (m_filling)
        return;
    const QList<QTableWidgetItem *> selected = m_classTable->selectedItems();
    if (selected.isEmpty()) {
        closePopover();
        m_settings->setEnabled(false);
        return;
    }
    m_settings->setEnabled(true);
    // The path is copied out of the item, then the list is told, then listeners, and the pane
    // opens last. A receiver of subjectSelected therefore still finds the previous pane in proj().
    const QString path = selected.constFirst()->data(Qt::UserRole).toString();
    m_list->setProjPath(path);
    emit subjectSelected(path);
    openProjForRow(selected.constFirst());
}

void ClassListWindow::openProjForRow(QTableWidgetItem *row)
{
    const QString path = row->data(Qt::UserRole).toString();
    if (m_proj) {
        // The old pane has to be taken down before the new one is made. ClassProj's destructor
        // deletes a view only while it has no parent, so one that sits in the popover is deleted
        // here.
        m_proj->cleanup();
        // The old pane's view lives in the popover; it goes with the pane.
        delete m_proj->view();
        m_proj.reset();
    }
    m_proj = std::make_unique<ClassProj>(path, m_paneDefaults);

    if (!m_popover) {
        // Stays up beside the list until a selection change or a reload closes it (a pop-up, on
        // Wayland, also closes at a click elsewhere).
        // Frameless, as a popover is: a thin edge of its own keeps it apart from what lies behind.
        // A Wayland client cannot place its windows: there it is a pop-up of the list's window,
        // which the compositor places at the same offset from that window.
        auto *popover =
            new QFrame(m_window.get(), (placedByParent() ? Qt::Popup : Qt::Tool) | Qt::FramelessWindowHint);
        popover->setFrameStyle(QFrame::StyledPanel | QFrame::Plain);
        popover->setWindowTitle(QString());
        auto *layout = new QVBoxLayout(popover);
        layout->setContentsMargins(0, 0, 0, 0);
        // The pane resizes the popover whenever its timeline changes height; each time it must
        // stay on the screen.
        popover->installEventFilter(this);
        m_popover = popover;
    }
    // Hidden while the contents change. On Wayland this also matters for the position, because
    // placePopover leaves a visible pop-up where it is.
    m_popover->hide();
    m_popover->layout()->addWidget(m_proj->view());
    m_proj->setPopover(m_popover);
    // The order counts: resetTLVHeight resizes the popover only after setPopover has handed it
    // over, the size limit must be in force by then, and placePopover works from the resulting
    // size. A timeline 500 high asks for 800 by 564.
    limitPopoverToScreen();
    m_proj->resetTLVHeight();
    placePopover();
    m_popover->show();
    m_popover->raise();
    m_proj->scrollToTop();
}

QRect ClassListWindow::screenArea() const
{
    QScreen *screen = m_window->screen();
    // Without a screen the rectangle is null, and callers recognise that by isValid.
    return screen ? screen->availableGeometry() : QRect();
}

void ClassListWindow::limitPopoverToScreen()
{
    // A timeline taller than the screen scrolls inside the popover instead of running off it.
    const QRect area = screenArea();
    if (m_popover && area.isValid())
        m_popover->setMaximumSize(area.size());
}

void ClassListWindow::placePopover()
{
    if (!m_popover)
        return;
    const QList<QTableWidgetItem *> selected = m_classTable->selectedItems();
    if (selected.isEmpty())
        return;
    QWidget *viewport = m_classTable->viewport();
    const QRect rowRect = m_classTable->visualItemRect(selected.constFirst());
    // Takes the viewport's full width instead of the cell's, so the popover clears the whole
    // table. The result is in global coordinates, as popoverFrame expects.
    const QRect row(viewport->mapToGlobal(QPoint(0, rowRect.top())),
                    QSize(viewport->width(), rowRect.height()));
    // A shown pop-up (Wayland) stays where the compositor put it: its offset from the list's
    // window is given before it shows.
    if (placedByParent() && m_popover->isVisible())
        return;
    // Global y just below the menu bar, the upper limit for a popover that has to lie over the
    // list.
    const int clearTop = m_menuBar->mapToGlobal(QPoint(0, m_menuBar->height())).y();
    const QRect frame =
        popoverFrame(row, m_window->frameGeometry().left(), clearTop, m_popover->size(), screenArea());
    m_popover->move(frame.topLeft());
    // popoverFrame only ever lowers the height. Shrinking a visible popover sends another Resize
    // through eventFilter, but that pass finds that the reduced height fits and picks the same
    // position, so it settles.
    if (frame.height() < m_popover->height())
        m_popover->resize(frame.size());
}

QRect ClassListWindow::popoverFrame(const QRect &row, int listLeft, int clearTop, const QSize &size,
                                    const QRect &area)
{
    // Beside the row, on the table's right, centred on the row where the screen allows.
    QPoint at(row.right() + 1 + 8, row.center().y() - size.height() / 2);
    if (!area.isValid())
        return QRect(at, size);
    const bool roomRight = at.x() + size.width() - 1 <= area.right();
    // No room on the right: the left of the list, where it fits, keeps the rows in sight.
    const bool roomLeft = listLeft - 8 - size.width() >= area.left();
    if (!roomRight && roomLeft)
        at.setX(listLeft - 8 - size.width());
    // Wholly on the screen: left, up or down as needed.
    at.setX(std::max(area.left(), std::min(at.x(), area.right() + 1 - size.width())));
    if (roomRight || roomLeft) {
        // The top edge wins over the bottom one, so the pane's search field is never out of reach.
        at.setY(std::max(area.top(), std::min(at.y(), area.bottom() + 1 - size.height())));
        return QRect(at, size);
    }
    // Over the list: under the row where the pane fits, else above it below the menu bar, else
    // in the higher of the two, cut to it.
    const int top = std::max(area.top(), clearTop);
    // Free pixel rows on each side of the row. With the area's bottom at 1079, the row from 276 to
    // 299 and the menu bar ending at 30, there are 780 below and 246 above. A pane 600 high goes
    // under the row at 300; one 900 high is cut to 780 there.
    const int below = area.bottom() - row.bottom();
    const int above = row.top() - top;
    int height = size.height();
    if (height <= below) {
        at.setY(row.bottom() + 1);
    } else if (height <= above) {
        at.setY(row.top() - height);
    } else if (below >= above) {
        at.setY(row.bottom() + 1);
        height = std::max(0, below);
    } else {
        // Starting at the upper limit with exactly the height above, the pane ends just before the
        // row.
        at.setY(top);
        height = above;
    }
    return QRect(at, QSize(size.width(), height));
}

void ClassListWindow::reloadProjAt(const QString &classPath)
{
    // Requests for a subject other than the one opened last are ignored. The popover's visibility
    // is not checked, so a hidden pane is kept current too.
    if (m_proj && m_proj->classPath() == classPath)
        m_proj->reload();
}

bool ClassListWindow::showItem(const QString &itemPath)
{
    if (!m_list)
        return false;
    // The item's parent folder is its subject, so a path nested deeper than that finds no row and
    // returns false.
    const QString classPath = QFileInfo(itemPath).absolutePath();
    const int row = m_list->indexOfClassPath(classPath);
    if (row < 0) {
        qCWarning(lcOrganizer) << "no subject listed for item" << itemPath;
        return false;
    }
    show();
    if (m_classTable->currentRow() != row || m_classTable->selectedItems().isEmpty() || !m_popover ||
        !m_popover->isVisible())
        m_classTable->selectRow(row);
    // A changed selection runs selectionChanged directly, so the new pane is already in m_proj
    // when selectRow returns.
    TimelineView *tlv = m_proj ? m_proj->tlv() : nullptr;
    if (!tlv)
        return false;
    tlv->reload();
    for (const auto *items : {&tlv->model().documents(), &tlv->model().assignments()}) {
        for (const TimelineItem *item : *items) {
            NoteButton *button = tlv->buttonFor(item);
            // An item that has no button is skipped even if its filename matches, since there
            // would be nothing to scroll to.
            if (!button || item->filename != itemPath)
                continue;
            const QRect frame = button->geometry();
            // The margins are measured from the button's centre, so half its size plus 50 brings
            // the whole button into view with 50 pixels around it: a button 120 wide gives a
            // margin of 110.
            m_proj->scroller()->ensureVisible(frame.center().x(), frame.center().y(), frame.width() / 2 + 50,
                                              frame.height() / 2 + 50);
            emit tlv->itemWantsPopover(itemPath);
            return true;
        }
    }
    qCWarning(lcOrganizer) << "item not on its subject's timeline" << itemPath;
    return false;
}

void ClassListWindow::closePopover()
{
    // Only hides: the popover and its pane are kept, and m_popover is null before the first
    // selection.
    if (m_popover)
        m_popover->hide();
}

void ClassListWindow::rowEdited(int row, const QString &text)
{
    if (!m_list)
        return;
    QString reason;
    const bool renamed = m_list->renameRowTo(row, text, &reason);
    if (!renamed) {
        // A refusal without a reason shows no alert, but the table is still reloaded to drop the
        // typed text.
        if (!reason.isEmpty())
            alert(reason);
        reloadTable(); // show the kept name again
    }
}

void ClassListWindow::alert(const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, QString(), text, QMessageBox::Ok, m_window.get());
    box.setWindowModality(Qt::ApplicationModal);
    // exec blocks the caller but runs its own event loop, so queued calls and signals can still
    // arrive while the box is open.
    box.exec();
}

void ClassListWindow::btnPressed()
{
    auto *controller = new AddAWindowController(m_list, this);
    controller->windowControllerDidLoadNib();
}

void ClassListWindow::showArchives(bool on)
{
    // m_list is a QPointer and turns null if the list is destroyed before this window.
    if (m_list)
        m_list->setShowArchivedClasses(on);
}

void ClassListWindow::showOptions()
{
    m_classTable->showMenuInView();
}

void ClassListWindow::archiveRow(int row)
{
    QString reason;
    // The command runs inside the condition, so the order matters: it needs a list, and reason is
    // read only after it has failed. A failure without a reason stays silent.
    if (m_list && !m_list->archiveRow(row, &reason) && !reason.isEmpty())
        alert(reason);
}

void ClassListWindow::toggleICloudRow(int row)
{
    QString reason;
    if (m_list && !m_list->toggleICloudRow(row, &reason) && !reason.isEmpty())
        alert(reason);
}

void ClassListWindow::requestDelete(int row)
{
    // An empty name means there is no subject to ask about for this row, so no question is shown.
    if (!m_list || m_list->contextIsForRow(row).isEmpty())
        return;
    QMessageBox box(QMessageBox::NoIcon, QString(),
                    tr("Are you sure you want to delete \"%1\"? This cannot be undone.")
                        .arg(m_list->contextIsForRow(row)),
                    QMessageBox::NoButton, m_window.get());
    QPushButton *remove = box.addButton(tr("Delete"), QMessageBox::DestructiveRole);
    box.addButton(tr("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(remove);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
    // Comparing with the Delete button treats Cancel and closing the box alike: nothing is
    // deleted.
    if (box.clickedButton() != remove)
        return;
    QString reason;
    if (!m_list->deleteRow(row, &reason) && !reason.isEmpty())
        alert(reason);
}

void ClassListWindow::exportClassNumber(int row)
{
    if (!m_list || m_list->contextIsForRow(row).isEmpty())
        return;
    const QString proposed = m_list->documentsFolder() + QLatin1Char('/') + m_list->contextIsForRow(row) +
                             QLatin1String(".syllabind");
    QString chosen =
        FilePanels::saveFile(m_window.get(), tr("Export"), proposed, tr("Subject (*.syllabind)"));
    if (chosen.isEmpty())
        return;
    // suffix() is the part after the last dot and the comparison is case-sensitive: "Algebra.2"
    // has the suffix "2" and becomes "Algebra.2.syllabind".
    if (QFileInfo(chosen).suffix() != QLatin1String("syllabind"))
        chosen += QLatin1String(".syllabind");
    QString reason;
    if (!m_list->exportClassNumberTo(row, chosen, &reason) && !reason.isEmpty())
        alert(reason);
}

bool ClassListWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window.get() && event->type() == QEvent::WindowActivate)
        emit classListBecameMain();
    // Covers size changes made while the popover is open, for example when zooming alters the
    // timeline's height.
    if (watched == m_popover && event->type() == QEvent::Resize)
        placePopover();
    // Both events are only observed: the base class returns false, so they still reach their
    // widgets.
    return QObject::eventFilter(watched, event);
}
