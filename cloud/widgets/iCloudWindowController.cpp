#include "iCloudWindowController.h"

#include "CloudAlert.h"
#include "CloudBackend.h"
#include "CloudLog.h"
#include "CloudNoteMetadata.h"
#include "PlatformCapabilities.h"
#include "UbiquitousKeyValueStore.h"
#include "iCloudFolderViewController.h"
#include "iCloudManager.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QStyle>
#include <QTimeZone>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

// The container's note list as the columns show it: a note not downloaded yet under its own
// name (unless the note itself is there too), no other hidden entry (the sync tool's own folders
// among them), and each folder's rows by name, letter case aside.
QStringList browsableNames(const QStringList &walked)
{
    struct Row
    {
        QStringList parts; // the path's components, without the folder mark
        bool folder = false;
    };
    const QSet<QString> listed(walked.cbegin(), walked.cend());
    QList<Row> rows;
    for (const QString &name : walked) {
        Row row;
        row.folder = name.endsWith(QLatin1Char(';'));
        row.parts = (row.folder ? name.chopped(1) : name).split(QLatin1Char(';'));
        QString &last = row.parts.last();
        if (!row.folder && last.startsWith(QLatin1Char('.')) && CloudBackend::isPlaceholderPath(last)) {
            last = QFileInfo(CloudBackend::itemPathForPlaceholder(last)).fileName();
            if (listed.contains(row.parts.join(QLatin1Char(';'))))
                continue;
        }
        if (std::any_of(row.parts.cbegin(), row.parts.cend(), [](const QString &part) {
                return part.isEmpty() || part.startsWith(QLatin1Char('.'));
            }))
            continue;
        rows << row;
    }
    std::sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) {
        for (qsizetype i = 0; i < std::min(a.parts.size(), b.parts.size()); ++i) {
            const int c = a.parts[i].compare(b.parts[i], Qt::CaseInsensitive);
            if (c != 0)
                return c < 0;
            if (a.parts[i] != b.parts[i])
                return a.parts[i] < b.parts[i];
        }
        return a.parts.size() < b.parts.size();
    });
    QStringList names;
    for (const Row &row : rows)
        names << row.parts.join(QLatin1Char(';')) + (row.folder ? QStringLiteral(";") : QString());
    return names;
}

} // namespace

iCloudWindowController::iCloudWindowController(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(tr("Shared Folder"));
    setObjectName(QStringLiteral("iCloudWindow"));
    setSizeGripEnabled(true);
    setMinimumSize(300, 90);
    setMaximumWidth(900);
    resize(640, 400); // two columns side by side without scrolling

    auto *outer = new QVBoxLayout(this);
    m_buttonRow = new QWidget(this);
    auto *buttons = new QHBoxLayout(m_buttonRow);
    buttons->setContentsMargins(0, 0, 0, 0);
    m_trash = new QPushButton(tr("Delete"), m_buttonRow);
    m_newFolder = new QPushButton(tr("New Folder"), m_buttonRow);
    m_open = new QPushButton(tr("Open"), m_buttonRow);
    for (QPushButton *button : {m_trash, m_newFolder, m_open}) {
        button->setAutoDefault(false);
        button->setFixedWidth(110);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    m_trash->setEnabled(false);
    m_open->setEnabled(false);
    connect(m_trash, &QPushButton::clicked, this, &iCloudWindowController::deleteSelected);
    connect(m_newFolder, &QPushButton::clicked, this, &iCloudWindowController::newFolder);
    connect(m_open, &QPushButton::clicked, this, &iCloudWindowController::openSelected);
    outer->addWidget(m_buttonRow);

    m_bgScroll = new QScrollArea(this);
    m_bgScroll->setWidgetResizable(true);
    m_bgScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_bgScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_backgroundView = new QWidget;
    m_backgroundLayout = new QHBoxLayout(m_backgroundView);
    m_backgroundLayout->setContentsMargins(0, 0, 0, 0);
    m_backgroundLayout->setSpacing(0);
    for (int i = 0; i < 3; ++i) {
        auto *column = new iCloudFolderViewController({}, this);
        column->setParent(m_backgroundView);
        column->setDeepestLevel(i == 2);
        m_columns << column;
        m_backgroundLayout->addWidget(column);
        column->hide();
    }

    m_fileInfo = new QWidget(m_backgroundView);
    m_fileInfo->setFixedWidth(kColumnWidth);
    auto *info = new QVBoxLayout(m_fileInfo);
    m_icon = new QLabel(m_fileInfo);
    m_icon->setPixmap(style()->standardIcon(QStyle::SP_FileIcon).pixmap(64, 64));
    m_icon->setAlignment(Qt::AlignCenter);
    m_name = new QLabel(tr("name of the file.tonequill"), m_fileInfo);
    m_created = new QLabel(tr("Created at some time"), m_fileInfo);
    m_recordingLength = new QLabel(QString(), m_fileInfo);
    info->addWidget(m_icon);
    for (QLabel *label : {m_name, m_created, m_recordingLength}) {
        label->setAlignment(Qt::AlignCenter);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        QFont font = label->font();
        font.setPointSize(14);
        label->setFont(font);
        info->addWidget(label);
    }
    info->addStretch(1);
    m_backgroundLayout->addWidget(m_fileInfo);
    m_fileInfo->hide();
    m_backgroundLayout->addStretch(1);
    m_bgScroll->setWidget(m_backgroundView);
    outer->addWidget(m_bgScroll, 1);
}

iCloudWindowController::~iCloudWindowController() = default;

namespace {

QPointer<iCloudWindowController> &theBrowser()
{
    static QPointer<iCloudWindowController> browser;
    return browser;
}

} // namespace

iCloudWindowController *iCloudWindowController::theICloudWindow()
{
    if (!OffersSharedFolderWindows())
        return nullptr;
    if (!theBrowser())
        theBrowser() = new iCloudWindowController;
    return theBrowser();
}

iCloudWindowController *iCloudWindowController::existingICloudWindow()
{
    return theBrowser();
}

QStringList iCloudWindowController::loadICloudNoteList()
{
    QStringList walked;
    QList<QVariantMap> dictionaries;
    if (!iCloudManager::theManager().loadICloudNoteListDictionary(walked, dictionaries))
        return {};
    return browsableNames(walked);
}

QStringList iCloudWindowController::rowsOfFolder(const QStringList &allFiles, const QString &folder)
{
    QStringList folders;
    QStringList notes;
    for (const QString &name : allFiles) {
        if (!name.startsWith(folder) || name.size() <= folder.size())
            continue;
        const QString rest = name.mid(folder.size());
        const qsizetype separator = rest.indexOf(QLatin1Char(';'));
        if (separator >= 0) {
            const QString row = rest.left(separator + 1);
            if (!folders.contains(row))
                folders << row;
        } else {
            notes << rest;
        }
    }
    return folders + notes;
}

QString iCloudWindowController::durationText(double seconds)
{
    const long long whole = std::isfinite(seconds) ? (long long)std::trunc(std::max(0.0, seconds)) : 0;
    return tr("Recording Duration: %1:%2").arg(whole / 60).arg(int(whole % 60), 2, 10, QLatin1Char('0'));
}

bool iCloudWindowController::isAcceptableName(const QString &name)
{
    return iCloudManager::isUsableItemName(name);
}

QString iCloudWindowController::refusedNameMessage(const QString &name)
{
    return tr("The name \"%1\" can't be used. Names can't be \".\" or \"..\", start with \".\", or contain "
              "\"/\" or \";\".")
        .arg(name);
}

bool iCloudWindowController::isColumnShown(int index) const
{
    return index >= 0 && index < m_columns.size() && !m_columns.at(index)->isHidden();
}

bool iCloudWindowController::isFileInfoShown() const
{
    return !m_fileInfo->isHidden();
}

QString iCloudWindowController::fileInfoTitle() const
{
    return m_name->text();
}

QString iCloudWindowController::fileInfoCreated() const
{
    return m_created->text();
}

QString iCloudWindowController::fileInfoDuration() const
{
    return m_recordingLength->text();
}

void iCloudWindowController::showColumn(int index)
{
    m_columns.at(index)->show();
}

void iCloudWindowController::hideColumn(int index)
{
    m_columns.at(index)->hide();
}

void iCloudWindowController::updateFileList(const QStringList &files)
{
    m_allFiles = files;
    loadRoot();
    updateBackgroundSize();
    m_columns.first()->tbv()->setFocus();
}

void iCloudWindowController::reloadFiles()
{
    updateFileList(loadICloudNoteList());
    for (int i = 1; i < m_columns.size(); ++i)
        if (isColumnShown(i))
            openFolder(m_columns.at(i)->folderPath());
    updateBackgroundSize();
}

void iCloudWindowController::loadRoot()
{
    iCloudFolderViewController *first = m_columns.first();
    first->setFolderPath(QString());
    first->setFiles(rowsOfFolder(m_allFiles, QString()));
    showColumn(0);
}

void iCloudWindowController::openFolder(const QString &folderName)
{
    const int index = int(folderName.count(QLatin1Char(';')));
    if (index < 1 || index >= m_columns.size())
        return;
    // A folder that is gone (renamed or deleted elsewhere) closes its column.
    if (!m_allFiles.contains(folderName)) {
        hideColumn(index);
        updateBackgroundSize();
        return;
    }
    iCloudFolderViewController *column = m_columns.at(index);
    column->setFolderPath(folderName);
    column->setFiles(rowsOfFolder(m_allFiles, folderName));
    showColumn(index);
    updateBackgroundSize();
}

void iCloudWindowController::clearDisplay(const QString &folderPath)
{
    const qsizetype depth = folderPath.count(QLatin1Char(';'));
    if (depth == 0) {
        hideColumn(1);
        hideColumn(2);
    } else if (depth == 1) {
        hideColumn(2);
    }
    m_fileInfo->hide();
    updateBackgroundSize();
}

void iCloudWindowController::deleteFileList(const QStringList &paths)
{
    iCloudManager &manager = iCloudManager::theManager();
    // Each item goes with its summary (and a folder with those of its notes), so that no other
    // machine lists it afterwards.
    for (const QString &path : paths)
        if (!manager.deleteNote(path))
            qCWarning(lcCloud) << "iCloud columns: could not delete" << path;
    reloadFiles();
}

void iCloudWindowController::moveFocusLeftFrom(iCloudFolderViewController *column)
{
    const int index = int(m_columns.indexOf(column));
    if (index <= 0)
        return;
    m_columns.at(index - 1)->tbv()->setFocus();
    m_bgScroll->ensureWidgetVisible(m_columns.at(index - 1), 0, 0);
}

void iCloudWindowController::moveFocusRightFrom(iCloudFolderViewController *column)
{
    const int index = int(m_columns.indexOf(column));
    if (index < 0 || index + 1 >= m_columns.size() || !isColumnShown(index + 1))
        return;
    iCloudFolderViewController *right = m_columns.at(index + 1);
    right->tbv()->setFocus();
    right->selectFirstIfNoneSelected();
}

void iCloudWindowController::enableDelete()
{
    m_trash->setEnabled(true);
    m_open->setEnabled(true);
}

void iCloudWindowController::disableDelete()
{
    m_trash->setEnabled(false);
    m_open->setEnabled(false);
}

void iCloudWindowController::enableNewFolder()
{
    m_newFolder->setEnabled(true);
}

void iCloudWindowController::disableNewFolder()
{
    m_newFolder->setEnabled(false);
}

void iCloudWindowController::showFileInfo(const QString &noteListName)
{
    // The pane sits right of the column that lists the note.
    const int depth = int(noteListName.count(QLatin1Char(';')));
    for (int i = depth + 1; i < m_columns.size(); ++i)
        hideColumn(i);
    m_fileInfo->show();

    UbiquitousKeyValueStore &store = UbiquitousKeyValueStore::defaultStore();
    store.synchronize();
    CloudNoteMetadata metadata;
    if (metadata.initWithRepresentation(store.dictionaryForKey(iCloudManager::ubiquitousKey(noteListName)))) {
        m_name->setText(metadata.title);
        // Seconds since 1 January 2001 (UTC).
        const QDateTime created = QDateTime(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc())
                                      .addMSecs(qint64(metadata.myCreationDate * 1000));
        m_created->setText(
            tr("Created: %1").arg(QLocale().toString(created.toLocalTime(), QLocale::LongFormat)));
        m_recordingLength->setText(durationText(metadata.recordDuration));
    } else {
        qCInfo(lcCloud) << "no info for |" << noteListName << "|";
        m_name->setText(iCloudFolderViewController::fileNameFromiCloudPath(noteListName));
        m_created->clear();
        m_recordingLength->clear();
    }
    updateBackgroundSize();
}

void iCloudWindowController::updateBackgroundSize()
{
    int width = 0;
    for (int i = 0; i < m_columns.size(); ++i)
        if (isColumnShown(i))
            width += kColumnWidth;
    if (isFileInfoShown())
        width += kColumnWidth;
    if (m_backgroundView->minimumWidth() != width) {
        m_backgroundView->setMinimumWidth(width);
        // Keep the newest column in view.
        m_bgScroll->horizontalScrollBar()->setValue(m_bgScroll->horizontalScrollBar()->maximum());
    }
}

iCloudFolderViewController *iCloudWindowController::focusedColumn() const
{
    for (iCloudFolderViewController *column : m_columns)
        if (column->isVisible() && column->tbv()->hasFocus())
            return column;
    // The buttons take the focus when clicked: the column that had it last answers.
    if (m_lastColumn && !m_lastColumn->isHidden())
        return m_lastColumn;
    return m_columns.first();
}

void iCloudWindowController::newFolder()
{
    focusedColumn()->addFolder();
}

void iCloudWindowController::openSelected()
{
    focusedColumn()->openSelected();
}

void iCloudWindowController::deleteSelected()
{
    focusedColumn()->deleteSelected();
}
