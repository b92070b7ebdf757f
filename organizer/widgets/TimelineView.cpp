#include "TimelineView.h"

#include "MenuTitleWithIcon.h"
#include "TableContextMenu.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <cmath>

#include "AssignmentDialog.h"
#include "BlurbDialog.h"
#include "ClassList.h"
#include "CloudBackend.h"
#include "DesktopOpener.h"
#include "FileDialog.h"
#include "ItemIcons.h"
#include "ItemMetadata.h"
#include "NoteDialog.h"
#include "NoteDocumentFactory.h"
#include "NotificationCenter.h"
#include "OrganizerLog.h"
#include "PropertyList.h"
#include "StringDrawing.h"
#include "TimelineDropImport.h"
#include "TimelineLayout.h"
#include "UserDefaults.h"
#include "WebDialog.h"
#include "iCloudManager.h"

namespace {

// How soon the timeline looks again at items that are still downloading.
constexpr int kDownloadRetryMs = 2000;
// How long the GUI thread takes items from a background listing before it paints and answers
// input again, in milliseconds.
constexpr qint64 kListingSliceMs = 12;

enum Column
{
    TitleColumn,
    DateColumn,
    KindColumn
};

// The timeline's label boxes are laid out in pixels, so its text sizes are pixels too: a point
// size would grow with the screen's resolution and spill out of the boxes.
QFont systemFont(int size)
{
    QFont font = QApplication::font();
    font.setPixelSize(size);
    return font;
}

QString menuText(const QString &command)
{
    using namespace ItemMenuCommand;
    if (command == QLatin1String(MarkCompleted))
        return QObject::tr("Mark Completed");
    if (command == QLatin1String(MarkUnfinished))
        return QObject::tr("Mark Unfinished");
    if (command == QLatin1String(EditInfo))
        return QObject::tr("Edit Info");
    if (command == QLatin1String(Export))
        return QObject::tr("Export");
    return QObject::tr("Delete");
}

} // namespace

TimelineView::TimelineView(const QRect &frame, const QString &classPath, QWidget *parent)
    : ColoredView(parent), m_model(std::make_unique<TimelineViewModel>(classPath))
{
    setGeometry(frame);
    m_model->setListener(this);
    m_listingStep = new QTimer(this);
    m_listingStep->setSingleShot(true);
    m_listingStep->setInterval(0);
    connect(m_listingStep, &QTimer::timeout, this, &TimelineView::showListingStep);
    // The folder is listed on a worker; the items show as they are taken from what it found.
    scanInBackground();
    m_zoom = 0.1f;

    m_table = new QTableWidget(0, 3, this);
    m_table->setHorizontalHeaderLabels({tr("Title"), tr("Date"), tr("Kind")});
    m_table->setColumnWidth(TitleColumn, 300);
    m_table->setColumnWidth(DateColumn, 180);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->setIconSize(QSize(14, 14));
    // Titles end in "..." on one line rather than wrapping into a taller row.
    m_table->setWordWrap(false);
    m_table->setTextElideMode(Qt::ElideRight);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    m_table->horizontalHeader()->setSectionsClickable(true);
    connect(m_table->horizontalHeader(), &QHeaderView::sectionClicked, this, &TimelineView::headerClicked);
    // A one-item drop or a clicked reminder opens the item's popover once the event that asked for
    // it has returned.
    connect(this, &TimelineView::itemWantsPopover, this, &TimelineView::openItemPopover,
            Qt::QueuedConnection);
    connect(m_table, &QTableWidget::cellDoubleClicked, this, [this] { openDoc(); });
    connect(m_table, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        // A right click on a row outside the selection selects that row alone first, so the
        // multi-row menu appears only for rows the user actually selected.
        struct Rows : TableMenuDelegate
        {
            TimelineView *view;
            explicit Rows(TimelineView *v) : view(v) {}
            QMenu *tableViewMenuForRows(QAbstractItemView *, const QList<int> &rows) override
            {
                return view->tableViewMenuForRows(rows);
            }
        } rows(this);
        if (QMenu *menu = TableContextMenu::menuForEvent(m_table, at, &rows))
            menu->popup(m_table->viewport()->mapToGlobal(at));
    });
    m_table->hide();
    m_tableReady = true;
    layoutTable();
    rebuildListOrder();

    m_searchUpdate = new QTimer(this);
    m_searchUpdate->setInterval(1000 / 30);
    connect(m_searchUpdate, &QTimer::timeout, this, &TimelineView::updateSearch);
    m_searchUpdate->start(); // stops at its first tick when nothing moves
    setAcceptDrops(true);
    setMouseTracking(true); // the hovered button shows its info button
    // The sync tool answered in the background: when a listed item's name waited on it (who
    // wrote a kept version), scan again, once for a burst of answers.
    NotificationCenter::defaultCenter().addObserverForName(
        QString::fromLatin1(CloudBackend::StatusChangedNotification), this, [this](const QVariant &) {
            if (m_cloudScanQueued || !m_model->awaitsCloudAnswers())
                return;
            m_cloudScanQueued = true;
            QTimer::singleShot(0, this, [this] {
                m_cloudScanQueued = false;
                scanInBackground();
            });
        });
}

TimelineView::~TimelineView()
{
    if (m_lister) {
        m_cancelListing->store(true);
        m_lister->disconnect(this);
        m_lister->wait();
        delete m_lister;
    }
    // Popovers still open save now, while the view they report to is whole.
    hidePopovers();
    m_model->setListener(nullptr);
}

TimelineOwner *TimelineView::timelineOwner() const
{
    return dynamic_cast<TimelineOwner *>(owner());
}

QRect TimelineView::flip(const QRectF &r) const
{
    // Rounded, not widened: a 24-point button stays 24 pixels high wherever its centre falls.
    return QRect(qRound(r.x()), qRound(height() - r.y() - r.height()), qRound(r.width()), qRound(r.height()));
}

void TimelineView::reload()
{
    if (QThread::currentThread() == thread()) {
        qCDebug(lcOrganizer) << "Updating now";
        scan();
        return;
    }
    qCDebug(lcOrganizer) << "Updating in the background";
    QPointer<TimelineView> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            QTimer::singleShot(10, self, [self] {
                if (self)
                    self->scanInBackground();
            });
        },
        Qt::QueuedConnection);
}

void TimelineView::scan()
{
    ++m_listingGeneration; // a listing under way is out of date once this one is made
    showScanned(m_model->update());
}

bool TimelineView::isListing() const
{
    return m_lister || m_model->isListing();
}

void TimelineView::scanInBackground()
{
    if (m_lister) {
        m_scanAgain = true;
        return;
    }
    const quint64 generation = ++m_listingGeneration;
    auto listing = std::make_shared<std::shared_ptr<TimelineViewModel::Listing>>();
    m_cancelListing->store(false);
    // A subject shown for the first time shows its first notes while the others are read (from a
    // cold disk, a subject of thousands takes seconds); one that shows its notes already keeps them
    // until the whole listing says what changed.
    std::function<void(std::shared_ptr<TimelineViewModel::Listing>)> preview;
    if (m_model->documents().empty() && m_model->assignments().empty())
        preview = [this, generation](std::shared_ptr<TimelineViewModel::Listing> first) {
            QMetaObject::invokeMethod(
                this,
                [this, generation, first = std::move(first)] {
                    if (generation != m_listingGeneration || m_model->isListing())
                        return;
                    m_model->beginListing(first);
                    showListingStep();
                },
                Qt::QueuedConnection);
        };
    m_lister = QThread::create([path = classPath(), known = m_model->knownNotes(), listing,
                                cancelled = m_cancelListing, preview = std::move(preview)] {
        *listing = TimelineViewModel::readFolder(path, known, cancelled.get(), preview);
    });
    connect(m_lister, &QThread::finished, this, [this, listing, generation] {
        m_lister->deleteLater();
        m_lister = nullptr;
        // A scan made on this thread meanwhile listed the folder after this worker did.
        if (*listing && generation == m_listingGeneration) {
            m_model->beginListing(*listing);
            showListingStep();
        } else if (m_scanAgain) {
            m_scanAgain = false;
            scanInBackground();
        }
    });
    m_lister->start();
}

void TimelineView::showListingStep()
{
    if (!m_model->isListing())
        return;
    if (m_model->continueListing(kListingSliceMs)) {
        showScanned(m_model->listingChanged());
        if (m_scanAgain) {
            m_scanAgain = false;
            scanInBackground();
        }
        return;
    }
    // What is listed so far shows while the rest is taken; the buttons are placed when drawn.
    syncUnsynced();
    layoutLater();
    if (TimelineOwner *o = timelineOwner())
        o->resetTLVHeight();
    ColoredView::update();
    m_listingStep->start();
}

void TimelineView::syncUnsynced()
{
    for (const TimelineItem *item : std::as_const(m_unsynced)) {
        if (NoteButton *b = m_buttons.value(item))
            syncButton(b, item);
    }
    m_unsynced.clear();
}

void TimelineView::showScanned(bool changed)
{
    // The model reports every item added or changed, and those buttons are synced whole; the sort
    // and the search set the side and the glow of any item, which are plain values to copy.
    syncUnsynced();
    for (const auto *list : {&m_model->documents(), &m_model->assignments()}) {
        for (const TimelineItem *item : *list) {
            NoteButton *b = m_buttons.value(item);
            if (!b)
                continue;
            b->setIsAssignment(item->isAssignment);
            b->setShouldHighlight(item->shouldHighlight);
            if (b->highlight() != item->highlight)
                b->setHighlight(item->highlight);
        }
    }
    if (m_tableReady)
        rebuildListOrder();
    // The sort re-applied the last search; new items fade in like the others.
    if (m_searchUpdate && !m_model->lastSearch().isEmpty())
        startSearchAnimation();
    if (m_model->stillLoading() > 0) {
        if (!m_downloadRetry) {
            m_downloadRetry = new QTimer(this);
            m_downloadRetry->setSingleShot(true);
            m_downloadRetry->setInterval(kDownloadRetryMs);
            connect(m_downloadRetry, &QTimer::timeout, this, &TimelineView::scanInBackground);
        }
        if (!m_downloadRetry->isActive())
            m_downloadRetry->start();
    }
    if (changed) {
        if (TimelineOwner *o = timelineOwner())
            o->resetTLVHeight();
        if (m_tableReady) {
            m_table->setVisible(m_listMode && !m_model->isEmpty());
            layoutTable();
        }
        ColoredView::update();
    }
    // Placed now, not at the next paint: a button is where it will be drawn as soon as it is listed.
    layoutButtons();
}

void TimelineView::layoutLater()
{
    m_layoutDirty = true;
}

void TimelineView::layoutIfNeeded() const
{
    // The places are a cache of the lists, their dates and the height.
    if (m_layoutDirty)
        const_cast<TimelineView *>(this)->layoutButtons();
}

void TimelineView::itemAdded(TimelineItem *item)
{
    // Synced with the others made or changed since the last sync, once the model is sorted.
    auto *button = new NoteButton(flip(QRectF(75, 5, 50, 50)), this);
    button->setTarget(this);
    m_buttons.insert(item, button);
    m_items.insert(button, item);
    m_unsynced.insert(item);
    layoutLater();
}

void TimelineView::itemRemoved(TimelineItem *item)
{
    m_unsynced.remove(item);
    layoutLater();
    NoteButton *button = m_buttons.take(item);
    if (!button)
        return;
    m_items.remove(button);
    std::erase(m_sortedButtons, button);
    if (m_hovered == button)
        setHovered(nullptr);
    if (m_pressed == button)
        m_pressed = nullptr;
    ColoredView::update(button->placedFrame().united(button->geometry()));
    button->setTarget(nullptr);
    button->deleteLater(); // the button may be running the delete that removed it
}

void TimelineView::itemChanged(TimelineItem *item)
{
    if (NoteButton *b = m_buttons.value(item)) {
        if (b->date() != item->date)
            layoutLater();
        syncButton(b, item);
    }
}

void TimelineView::syncButton(NoteButton *button, const TimelineItem *item)
{
    // Only what changed is set: every scan syncs every button, and a set asks for a repaint.
    button->setFilename(item->filename);
    if (button->displayName() != item->displayName)
        button->setDisplayName(item->displayName);
    button->setKind(item->kind);
    const QImage icon = ItemIcons::imageNamed(item->iconName);
    if (button->icon().cacheKey() != icon.cacheKey())
        button->setIcon(icon);
    if (button->color() != item->color)
        button->setColor(item->color);
    button->setDate(item->date);
    button->setIsAssignment(item->isAssignment);
    button->setShouldHighlight(item->shouldHighlight);
    if (button->highlight() != item->highlight)
        button->setHighlight(item->highlight);

    // A button's menu is made when it is first asked for; every scan syncs every button, and a menu
    // already made is made again only when its commands changed.
    if (QMenu *menu = button->menu())
        fillMenu(menu, button, item->menu);
}

void TimelineView::fillMenu(QMenu *menu, NoteButton *button, const QStringList &commands)
{
    QStringList present;
    for (const QAction *action : menu->actions())
        present << (action->isSeparator() ? QString() : action->data().toString());
    if (present == commands)
        return;
    menu->clear();
    for (const QString &command : commands) {
        if (command.isEmpty()) {
            menu->addSeparator();
            continue;
        }
        QAction *action = menu->addAction(menuText(command));
        action->setData(command);
        using namespace ItemMenuCommand;
        if (command == QLatin1String(EditInfo))
            connect(action, &QAction::triggered, button, &NoteButton::editInfo);
        else if (command == QLatin1String(Export))
            connect(action, &QAction::triggered, button, &NoteButton::exportItem);
        else if (command == QLatin1String(Delete))
            connect(action, &QAction::triggered, button, &NoteButton::deleteItem);
        else
            connect(action, &QAction::triggered, button, &NoteButton::markCompleted);
    }
}

QMenu *TimelineView::menuForButton(NoteButton *button)
{
    if (QMenu *menu = button->menu())
        return menu;
    const TimelineItem *item = itemFor(button);
    if (!item)
        return nullptr;
    auto *menu = new QMenu(tr("Contextual Menu"), this);
    connect(button, &QObject::destroyed, menu, &QObject::deleteLater);
    button->setMenu(menu);
    fillMenu(menu, button, item->menu);
    return menu;
}

TimelineItem *TimelineView::itemFor(const NoteButton *button) const
{
    return m_items.value(button);
}

const QVariantMap *TimelineView::metadataForClassButton(NoteButton *button)
{
    return m_model->metadataForClassButton(itemFor(button));
}

BlurbDialog *TimelineView::blurbDialog() const
{
    return m_blurbDialog;
}

AssignmentDialog *TimelineView::assignmentDialog() const
{
    return m_assignmentDialog;
}

void TimelineView::hidePopovers()
{
    for (ItemInfoPopover *popover : std::initializer_list<ItemInfoPopover *>{
             m_blurbDialog, m_assignmentDialog, m_webDialog, m_fileDialog, m_noteDialog}) {
        if (popover)
            popover->quickHide();
    }
}

NoteButton *TimelineView::buttonForPath(const QString &path) const
{
    const QString wanted = QFileInfo(path).absoluteFilePath();
    for (auto it = m_buttons.cbegin(); it != m_buttons.cend(); ++it) {
        if (QFileInfo(it.key()->filename).absoluteFilePath() == wanted)
            return it.value();
    }
    return nullptr;
}

std::pair<QWidget *, QRect> TimelineView::anchorFor(NoteButton *button) const
{
    if (m_listMode && m_table) {
        const std::vector<NoteButton *> &order = sortedButtons();
        const auto at = std::find(order.cbegin(), order.cend(), button);
        if (at != order.cend()) {
            const int row = static_cast<int>(at - order.cbegin());
            const QRect cell = m_table->visualRect(m_table->model()->index(row, TitleColumn));
            const QRect rowRect(cell.left(), cell.top(), m_table->viewport()->width(), cell.height());
            return {m_table->viewport(), rowRect};
        }
    }
    return {const_cast<TimelineView *>(this), button->geometry()};
}

void TimelineView::btnPressed(NoteButton *button)
{
    hidePopovers();
    const TimelineItem *item = itemFor(button);
    if (!item)
        return;
    // By the entry's extension, compared exactly.
    const QString path = item->filename;
    const QString extension = QFileInfo(path).suffix();
    if (extension == QLatin1String("memo")) {
        QPointer<TimelineView> self(this);
        QTimer::singleShot(100, this, [self, path] {
            if (self)
                self->launchBlurb(path);
        });
        return;
    }
    if (extension == QLatin1String("assignment")) {
        showInfoFor(button);
        return;
    }
    if (extension == QLatin1String("file")) {
        for (const QString &name :
             QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
            if (name != QLatin1String("metadata.xml"))
                DesktopOpener::openFile(path + QLatin1Char('/') + name);
        }
        return;
    }
    if (extension == QLatin1String("link")) {
        DesktopOpener::openURL(QUrl(item->record.value(QStringLiteral("weblink")).toString()));
        return;
    }
    // A note: the application brings it to the front when it is open, else opens it.
    ClassList *list = ClassList::existingClassList();
    NoteDocumentFactory *factory = list ? list->documentFactory() : nullptr;
    if (!factory || !factory->openFile(path))
        qCWarning(lcOrganizer) << "could not open" << path;
}

void TimelineView::showInfoFor(NoteButton *button)
{
    hidePopovers();
    const TimelineItem *item = itemFor(button);
    if (!item)
        return;
    const QString path = item->filename;
    const QString extension = QFileInfo(path).suffix();
    const auto [source, anchor] = anchorFor(button);
    const QString metadata = path + QStringLiteral("/metadata.xml");
    if (extension == QLatin1String("memo")) {
        QPointer<TimelineView> self(this);
        QTimer::singleShot(100, this, [self, path] {
            if (self)
                self->launchBlurb(path);
        });
    } else if (extension == QLatin1String("assignment")) {
        if (!QFileInfo::exists(metadata))
            return;
        if (!m_assignmentDialog)
            m_assignmentDialog = new AssignmentDialog(QString(), this, QString(), nullptr, false, this);
        m_assignmentDialog->setStoragePathOwnerFromSourceSourceRect(metadata, this, source, anchor);
    } else if (extension == QLatin1String("file")) {
        QString attached;
        for (const QString &name :
             QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
            if (name != QLatin1String("metadata.xml"))
                attached = name;
        }
        if (!QFileInfo::exists(metadata) || attached.isEmpty())
            return;
        // An item's popover is made when one is first opened: opening the pane makes none.
        if (!m_fileDialog)
            m_fileDialog = new FileDialog(this);
        m_fileDialog->setStoragePathOwnerDataFileMetadataFileFromSourceSourceRect(
            path, this, attached, QStringLiteral("metadata.xml"), source, anchor);
    } else if (extension == QLatin1String("link")) {
        const QString link = item->record.value(QStringLiteral("weblink")).toString();
        if (!QFileInfo::exists(metadata) || link.isEmpty())
            return;
        if (!m_webDialog)
            m_webDialog = new WebDialog(this);
        m_webDialog->setStoragePathOwnerDataFileMetadataFileFromSourceSourceRect(
            path, this, link, QStringLiteral("metadata.xml"), source, anchor);
    } else {
        if (!m_noteDialog)
            m_noteDialog = new NoteDialog(this);
        m_noteDialog->setStoragePathOwnerDataFileFromSourceSourceRect(path, this, path, source, anchor);
    }
}

void TimelineView::launchBlurb(const QString &memoPath)
{
    NoteButton *button = buttonForPath(memoPath);
    if (!button)
        return;
    const auto [source, anchor] = anchorFor(button);
    if (!m_blurbDialog)
        m_blurbDialog = new BlurbDialog(classPath(), this, QString(), nullptr, 0, this);
    m_blurbDialog->setStoragePathOwnerFromSourceSourceRect(memoPath, this, source, anchor);
}

void TimelineView::openItemPopover(const QString &itemFolder)
{
    NoteButton *button = buttonForPath(itemFolder);
    if (!button) {
        scan();
        button = buttonForPath(itemFolder);
    }
    if (!button) {
        qCWarning(lcOrganizer) << "no item to show" << itemFolder;
        return;
    }
    if (QFileInfo(itemFolder).suffix() == QLatin1String("memo")) {
        hidePopovers();
        launchBlurb(itemFolder);
        return;
    }
    showInfoFor(button);
}

void TimelineView::markCompleted(NoteButton *button)
{
    hidePopovers();
    if (QFileInfo(button->filename()).suffix() == QLatin1String("assignment"))
        ItemMetadata::toggleCompleted(button->filename());
    reload();
}

void TimelineView::dragEnterEvent(QDragEnterEvent *event)
{
    const QList<QUrl> urls = TimelineDropImport::droppedURLs(event->mimeData());
    // Plain text is taken too, so that a drop of it can say why it adds nothing.
    if (urls.isEmpty() && !event->mimeData()->hasText()) {
        event->ignore();
        return;
    }
    if (!urls.isEmpty() && urls.constLast().isLocalFile() &&
        TimelineDropImport::isFromSubjectOrContainer(urls.constLast().toLocalFile())) {
        qCInfo(lcOrganizer) << "Is from iCloud. Ignoring";
        event->ignore();
        return;
    }
    setHighlight(true);
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void TimelineView::dragMoveEvent(QDragMoveEvent *event)
{
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void TimelineView::dragLeaveEvent(QDragLeaveEvent *event)
{
    setHighlight(false);
    event->accept();
}

void TimelineView::dropEvent(QDropEvent *event)
{
    setHighlight(false);
    const QList<QUrl> urls = TimelineDropImport::droppedURLs(event->mimeData());
    const bool text = event->mimeData()->hasText();
    if (urls.isEmpty() && !text) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // The copies and any alert run after the drop has returned, so the program the items came
    // from is not kept waiting for them.
    QTimer::singleShot(0, this, [this, urls] {
        if (urls.isEmpty()) {
            qCInfo(lcOrganizer) << "dropped text is not an address; nothing added";
            dropAlert(tr("Only files and web addresses can be added to a subject. The dropped text was "
                         "not added."));
            return;
        }
        const int count = static_cast<int>(urls.size());
        for (const QUrl &url : urls) {
            if (!acceptDropOfURLAcceptable(url, count))
                break;
        }
        reload();
    });
}

bool TimelineView::acceptDropOfURLAcceptable(const QUrl &url, int acceptable)
{
    ClassList *list = ClassList::existingClassList();
    const TimelineDropImport import(classPath(), list ? list->documentFactory() : nullptr);
    const DropImportResult result = import.importURL(url);
    if (!result.accepted()) {
        if (!result.reason.isEmpty())
            dropAlert(result.reason);
        return false;
    }
    reload();
    const bool hasPopover =
        result.kind == DropImportResult::Kind::FileItem || result.kind == DropImportResult::Kind::LinkItem;
    if (acceptable == 1 && hasPopover)
        emit itemWantsPopover(result.itemPath);
    return true;
}

void TimelineView::dropAlert(const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, QString(), text, QMessageBox::Ok, window());
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

void TimelineView::addNote()
{
    hidePopovers();
    auto *source = qobject_cast<QWidget *>(sender());
    if (m_blurbDialog)
        m_blurbDialog->deleteLater();
    m_blurbDialog = new BlurbDialog(classPath(), this, QString(), source ? source : this, 0, this);
}

void TimelineView::newAss()
{
    hidePopovers();
    auto *source = qobject_cast<QWidget *>(sender());
    if (m_assignmentDialog)
        m_assignmentDialog->deleteLater();
    m_assignmentDialog =
        new AssignmentDialog(classPath(), this, QString(), source ? source : this, false, this);
}

void TimelineView::searchFor(const QString &search)
{
    m_model->searchFor(search);
    for (const auto *list : {&m_model->documents(), &m_model->assignments()}) {
        for (const TimelineItem *item : *list) {
            if (NoteButton *b = m_buttons.value(item))
                b->setShouldHighlight(item->shouldHighlight);
        }
    }
    startSearchAnimation();
    rebuildListOrder();
    ColoredView::update();
}

void TimelineView::startSearchAnimation()
{
    m_searchUpdate->stop();
    m_searchUpdate->start();
    updateSearch();
}

void TimelineView::updateSearch()
{
    const float before = m_model->darkenNum();
    if (!m_model->updateSearch()) {
        m_searchUpdate->stop();
        return;
    }
    if (before != m_model->darkenNum())
        ColoredView::update();
}

void TimelineView::setDarken(bool darken)
{
    if (darken != m_model->darken())
        searchFor(darken ? m_model->lastSearch() : QString());
    ColoredView::update();
}

void TimelineView::setHighlight(bool on)
{
    m_highlight = on;
    ColoredView::update();
}

double TimelineView::minHeight() const
{
    return TimelineLayout::minHeight(m_listMode, static_cast<int>(m_model->documents().size()),
                                     static_cast<int>(m_model->assignments().size()), m_zoom,
                                     m_model->startDate(), m_model->endDate());
}

void TimelineView::setListMode(bool listMode)
{
    m_listMode = listMode;
    rebuildListOrder();
    // Written only when it changes: the pane sets the stored choice as it opens, and writing the
    // same value again would have the settings file rewritten on the GUI thread at every opening.
    UserDefaults &defaults = m_defaults ? *m_defaults : UserDefaults::standard();
    if (defaults.boolForKey(classPath()) != listMode) {
        defaults.setBoolForKey(listMode, classPath());
        qCInfo(lcOrganizer) << "Saved listmode of" << int(listMode) << "for" << classPath();
    }
    m_table->setVisible(listMode);
    layoutTable();
    ColoredView::update();
    if (TimelineOwner *o = timelineOwner())
        o->setListMode(listMode);
}

void TimelineView::resizeEvent(QResizeEvent *event)
{
    ColoredView::resizeEvent(event);
    layoutTable();
    // The layout runs upward from the bottom edge. While a listing fills the view it grows at
    // every slice, and the buttons are placed once, when next drawn.
    if (m_model->isListing())
        layoutLater();
    else
        layoutButtons();
}

void TimelineView::layoutTable()
{
    if (!m_table)
        return;
    const int notice = m_model->stillLoading() > 0 ? 20 : 0;
    m_table->setGeometry(0, notice, std::max(0, width() - 16), std::max(0, height() - notice));
    m_table->raise();
}

void TimelineView::headerClicked(int column)
{
    static const char *const keys[] = {"title", "date", "kind"};
    const QString key = QLatin1String(keys[std::clamp(column, 0, 2)]);
    // Until a header is clicked the list only falls back to newest first; the first click on a
    // column takes that column's own direction (titles A to Z, dates and kinds descending), and
    // only a further click on the same column reverses it.
    if (m_sortChosen && key == m_sortKey)
        sortListBy(key, !m_sortAscending);
    else
        sortListBy(key, key == QLatin1String("title"));
}

void TimelineView::sortListBy(const QString &key, bool ascending)
{
    m_sortChosen = true;
    m_sortKey = key;
    m_sortAscending = ascending;
    static const QStringList keys = {QStringLiteral("title"), QStringLiteral("date"), QStringLiteral("kind")};
    QHeaderView *header = m_table->horizontalHeader();
    header->setSortIndicatorShown(true);
    header->setSortIndicator(static_cast<int>(keys.indexOf(key)),
                             ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    rebuildListOrder();
}

const std::vector<NoteButton *> &TimelineView::sortedButtons() const
{
    if (m_listOrderDirty) {
        m_listOrderDirty = false;
        m_sortedButtons.clear();
        for (TimelineItem *item : m_model->listOrder(m_sortKey, m_sortAscending)) {
            if (NoteButton *b = m_buttons.value(item))
                m_sortedButtons.push_back(b);
        }
    }
    return m_sortedButtons;
}

void TimelineView::rebuildListOrder()
{
    // The order is made when first asked for, and at once while the list shows, whose rows
    // follow it; a timeline of thousands of items is not sorted again at every scan.
    m_listOrderDirty = true;
    if (!m_table || !m_listMode)
        return;
    sortedButtons();
    m_table->clearContents();
    m_table->setRowCount(static_cast<int>(m_sortedButtons.size()));
    const QLocale locale;
    for (int row = 0; row < static_cast<int>(m_sortedButtons.size()); ++row) {
        const NoteButton *b = m_sortedButtons[static_cast<size_t>(row)];
        auto *title = new QTableWidgetItem;
        MenuTitleWithIcon(b->displayName(), b->icon()).applyTo(title);
        const QDateTime when = PropertyList::dateFromSecondsSinceReferenceDate(b->date()).toLocalTime();
        m_table->setItem(row, TitleColumn, title);
        m_table->setItem(row, DateColumn, new QTableWidgetItem(locale.toString(when, QLocale::ShortFormat)));
        m_table->setItem(row, KindColumn, new QTableWidgetItem(b->kind()));
    }
}

void TimelineView::openDoc()
{
    const int row = m_table->currentRow();
    const std::vector<NoteButton *> &order = sortedButtons();
    if (row < 0 || row >= static_cast<int>(order.size()))
        return;
    btnPressed(order[static_cast<size_t>(row)]);
}

QMenu *TimelineView::tableViewMenuForRows(const QList<int> &rows)
{
    const std::vector<NoteButton *> &order = sortedButtons();
    if (rows.isEmpty() || rows.first() < 0 || rows.first() >= static_cast<int>(order.size()))
        return nullptr;
    NoteButton *button = order[static_cast<size_t>(rows.first())];
    QMenu *menu = menuForButton(button);
    if (!menu)
        return nullptr;
    const int selected = m_table->selectionModel()->selectedRows().size();
    if (!(m_listMode && selected >= 2))
        return menu;
    auto *deleteOnly = new QMenu(tr("Contextual Menu"), this);
    deleteOnly->setAttribute(Qt::WA_DeleteOnClose);
    for (QAction *action : menu->actions()) {
        if (action->data().toString() == QLatin1String(ItemMenuCommand::Delete))
            connect(deleteOnly->addAction(action->text()), &QAction::triggered, button,
                    &NoteButton::deleteItem);
    }
    return deleteOnly;
}

bool TimelineView::handleMultipleDelete()
{
    if (!m_listMode)
        return false;
    QList<int> rows;
    for (const QModelIndex &index : m_table->selectionModel()->selectedRows())
        rows.append(index.row());
    if (rows.size() < 2)
        return false;
    if (rows.size() > 5000)
        rows.resize(5000);
    // The question is the message: not every desktop shows an alert's title.
    QMessageBox box(
        QMessageBox::Warning, QString(),
        tr("Are you sure you want to delete the %1 selected items? This cannot be undone.").arg(rows.size()),
        QMessageBox::NoButton, window());
    box.setWindowModality(Qt::ApplicationModal);
    QPushButton *remove = box.addButton(tr("Delete"), QMessageBox::DestructiveRole);
    box.addButton(tr("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(remove);
    box.exec();
    if (box.clickedButton() != remove)
        return true;
    std::vector<QPointer<NoteButton>> chosen;
    const std::vector<NoteButton *> &order = sortedButtons();
    for (int row : rows) {
        if (row >= 0 && row < static_cast<int>(order.size()))
            chosen.emplace_back(order[static_cast<size_t>(row)]);
    }
    for (const QPointer<NoteButton> &b : chosen) {
        if (b)
            b->silentDelete();
    }
    m_table->clearSelection();
    reload();
    return true;
}

void TimelineView::layoutButtons()
{
    m_layoutDirty = false;
    const double g = TimelineViewModel::gmtOffset();
    const double H = height();
    for (const auto *list : {&m_model->documents(), &m_model->assignments()}) {
        std::vector<double> dates;
        for (const TimelineItem *item : *list)
            dates.push_back(item->date);
        const auto placed = TimelineLayout::placeList(dates, m_model->startDate(), m_model->endDate(), H, g);
        const bool assignments = list == &m_model->assignments();
        for (size_t i = 0; i < list->size(); ++i) {
            NoteButton *b = m_buttons.value((*list)[i]);
            if (!b)
                continue;
            const double y = placed[i].centre;
            b->place(assignments ? flip(QRectF(20, y - 12, 250, 24)) : flip(QRectF(450, y - 12, 300, 24)));
        }
    }
}

void TimelineView::paintEvent(QPaintEvent *event)
{
    const QRect exposed = event->rect();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double H = height();
    const double darkenNum = m_model->darkenNum();
    const QColor background = QColor::fromRgbF(1 - 0.6 * darkenNum, 1 - 0.6 * darkenNum, 1 - 0.6 * darkenNum);
    const QFont font14 = systemFont(14);

    if (m_model->isEmpty() && isListing()) {
        p.fillRect(rect(), background); // no advice on an empty subject before it is known to be one
        return;
    }
    if (m_model->isEmpty()) {
        p.fillRect(rect(), background);
        drawInRectWithFont(p, tr("Drag files here to add them to the subject"),
                           flip(QRectF(270, 140, 420, 30)), font14);
        // The arrow points at the pane's "New Note" button below the view.
        const QRect arrow = flip(QRectF(650, 0, 100, 100));
        QPen pen(Qt::black, 4);
        p.setPen(pen);
        p.drawLine(arrow.topLeft() + QPoint(10, 10), arrow.bottomRight() - QPoint(20, 10));
        p.drawLine(arrow.bottomRight() - QPoint(20, 10), arrow.bottomRight() - QPoint(45, 15));
        p.drawLine(arrow.bottomRight() - QPoint(20, 10), arrow.bottomRight() - QPoint(25, 35));
        drawInRectWithFont(p, tr("Click here to create a new document in the subject"),
                           flip(QRectF(470, 60, 250, 60)), font14);
        return;
    }

    const int loading = m_model->stillLoading();
    const QString notice = loading == 1 ? tr("%1 file is still downloading").arg(loading)
                                        : tr("%1 files are still downloading").arg(loading);
    if (m_listMode) {
        p.fillRect(rect(), Qt::white);
        if (loading > 0)
            drawInRectWithFont(p, notice, QRectF(0, 0, 250, 20), font14);
        return;
    }

    p.fillRect(rect(), background);
    if (loading > 0)
        drawInRectWithFont(p, notice, flip(QRectF(0, 0, 250, 20)), font14);

    layoutIfNeeded();
    const double g = TimelineViewModel::gmtOffset();
    const double start = m_model->startDate();
    const double end = m_model->endDate();
    auto qy = [H](double upward) { return H - upward; };
    for (const auto *list : {&m_model->documents(), &m_model->assignments()}) {
        const bool assignments = list == &m_model->assignments();
        for (const TimelineItem *item : *list) {
            const NoteButton *b = m_buttons.value(item);
            if (!b)
                continue;
            const double yd =
                qy(TimelineLayout::axisY(TimelineLayout::axisFraction(item->date, start, end, g), H));
            const QRect placedFrame = b->placedFrame();
            const double by = placedFrame.center().y() + 0.5;
            if (std::max(yd, by) + 2 < exposed.top() || std::min(yd, by) - 2 > exposed.bottom())
                continue;
            QPainterPath path(QPointF(375, yd));
            if (assignments) {
                const double right = b->geometry().right() + 1;
                path.lineTo(320, yd);
                path.cubicTo(QPointF(320, yd), QPointF(right + 10, by), QPointF(right - 5, by));
            } else {
                path.lineTo(380, yd);
                path.cubicTo(QPointF(380, yd), QPointF(b->x() - 10, by), QPointF(b->x() + 5, by));
            }
            const bool white = m_model->darken() && item->shouldHighlight;
            p.setPen(QPen(white ? QColor(Qt::white) : QColor::fromRgbF(0.5, 0.5, 0.5), 1));
            p.setBrush(Qt::NoBrush);
            p.drawPath(path);
        }
    }

    if (m_highlight) {
        QRect visible = rect();
        if (auto *area =
                qobject_cast<QScrollArea *>(parentWidget() ? parentWidget()->parentWidget() : nullptr))
            visible = QRect(-pos(), area->viewport()->size());
        p.setPen(QPen(palette().color(QPalette::Highlight), 5));
        p.drawRect(visible.adjusted(2, 2, -3, -3));
    }

    const QLocale locale;
    auto dayText = [&](double instant) {
        const QDateTime local =
            PropertyList::dateFromSecondsSinceReferenceDate(instant - g + 43200).toLocalTime();
        return TimelineLayout::dayLabelText(local.date(), locale, true, font14, 150);
    };
    drawInRectWithFont(p, dayText(start), flip(QRectF(335, 0, 150, 30)), font14);
    drawInRectWithFont(p, dayText(end), flip(QRectF(335, H - 30, 150, 20)), font14);

    p.setPen(QPen(Qt::black, 3));
    p.drawLine(QPointF(375, qy(30)), QPointF(375, qy(H - 30)));

    const double now = PropertyList::nowSinceReferenceDate();
    if (now < end) {
        const double yn = qy(TimelineLayout::axisY(TimelineLayout::axisFraction(now, start, end, g), H));
        p.setPen(QPen(QColor::fromRgbF(0, 1, 1), 2));
        p.drawLine(QPointF(345, yn), QPointF(405, yn));
    }

    const QFont font12 = systemFont(12);
    for (const TimelineDayMark &mark : TimelineLayout::dayMarks(start, end, H, m_zoom, g)) {
        if (mark.tick) {
            p.setPen(QPen(Qt::black, 1));
            p.drawLine(QPointF(370, qy(mark.y)), QPointF(380, qy(mark.y)));
        }
        if (!mark.labelled)
            continue;
        const QColor colour = mark.weekend ? QColor(Qt::blue) : QColor(Qt::black);
        if (mark.firstOfMonth) {
            drawInRectWithFontColor(p, TimelineLayout::dayLabelText(mark.date, locale, false, font12, 55),
                                    flip(QRectF(320, mark.y, 55, 14)), font12, colour);
        } else {
            const double x = mark.date.day() < 10 ? 355 : 350;
            drawInRectWithFontColor(p, QString::number(mark.date.day()), flip(QRectF(x, mark.y, 20, 14)),
                                    font12, colour);
        }
    }

    // The buttons lie over the drawing; only those in the painted area are drawn.
    for (const auto *list : {&m_model->documents(), &m_model->assignments()}) {
        for (const TimelineItem *item : *list) {
            NoteButton *b = m_buttons.value(item);
            if (b && b->placedFrame().intersects(exposed))
                b->paint(p);
        }
    }
}

NoteButton *TimelineView::buttonAt(const QPoint &at) const
{
    if (m_listMode || (m_table && m_table->isVisible() && m_table->geometry().contains(at)))
        return nullptr;
    layoutIfNeeded();
    // The last drawn is on top.
    for (const auto *list : {&m_model->assignments(), &m_model->documents()}) {
        for (auto it = list->crbegin(); it != list->crend(); ++it) {
            NoteButton *b = m_buttons.value(*it);
            if (b && b->placedFrame().contains(at) && b->geometry().contains(at))
                return b;
        }
    }
    return nullptr;
}

void TimelineView::setHovered(NoteButton *button)
{
    if (m_hovered == button)
        return;
    if (m_hovered)
        m_hovered->setInfoVisible(false);
    m_hovered = button;
    if (!button) {
        if (m_info)
            m_info->hide();
        return;
    }
    // Made at the first hover: most subjects are listed without one.
    if (!m_info) {
        m_info = new QToolButton(this);
        m_info->setAutoRaise(true);
        m_info->setIcon(QPixmap::fromImage(ItemIcons::imageNamed(QStringLiteral("info"))));
        m_info->setFocusPolicy(Qt::NoFocus);
        connect(m_info, &QToolButton::clicked, this, [this] {
            if (m_hovered)
                m_hovered->info(m_info->mapToGlobal(QPoint(0, m_info->height())));
        });
    }
    const QRect frame = button->geometry();
    m_info->setGeometry(frame.right() + 1 - 20 - button->infoInset(), frame.bottom() + 1 - 22, 20, 20);
    button->setInfoVisible(true);
    m_info->show();
    m_info->raise();
    if (m_table && m_table->isVisible())
        m_table->raise();
}

void TimelineView::mousePressEvent(QMouseEvent *event)
{
    NoteButton *b = buttonAt(event->position().toPoint());
    if (!b) {
        ColoredView::mousePressEvent(event);
        return;
    }
    if (event->button() == Qt::LeftButton)
        m_pressed = b;
    const QRect frame = b->geometry();
    QMouseEvent local(event->type(), event->position() - frame.topLeft(), event->globalPosition(),
                      event->button(), event->buttons(), event->modifiers());
    b->mousePressEvent(&local);
}

void TimelineView::mouseMoveEvent(QMouseEvent *event)
{
    if (m_pressed && !(event->buttons() & Qt::LeftButton))
        m_pressed = nullptr; // a drag took the release
    if (m_pressed) {
        {
            QPointer<NoteButton> b = m_pressed;
            const QRect frame = b->geometry();
            QMouseEvent local(event->type(), event->position() - frame.topLeft(), event->globalPosition(),
                              event->button(), event->buttons(), event->modifiers());
            b->mouseMoveEvent(&local);
        }
        return;
    }
    if (event->buttons() == Qt::NoButton)
        setHovered(buttonAt(event->position().toPoint()));
    ColoredView::mouseMoveEvent(event);
}

void TimelineView::mouseReleaseEvent(QMouseEvent *event)
{
    QPointer<NoteButton> b = m_pressed;
    if (!b) {
        ColoredView::mouseReleaseEvent(event);
        return;
    }
    if (event->button() == Qt::LeftButton)
        m_pressed = nullptr;
    const QRect frame = b->geometry();
    QMouseEvent local(event->type(), event->position() - frame.topLeft(), event->globalPosition(),
                      event->button(), event->buttons(), event->modifiers());
    b->mouseReleaseEvent(&local); // may open the item, rescan and remove this button
}

void TimelineView::leaveEvent(QEvent *event)
{
    setHovered(nullptr);
    ColoredView::leaveEvent(event);
}

void TimelineView::contextMenuEvent(QContextMenuEvent *event)
{
    if (NoteButton *b = buttonAt(event->pos()))
        b->contextMenuEvent(event->globalPos());
    else
        ColoredView::contextMenuEvent(event);
}
