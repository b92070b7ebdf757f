#include "DroppableWKWebView.h"

#include <QAction>
#include <QChildEvent>
#include <QContextMenuEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QWebEngineContextMenuRequest>
#include <QWebEnginePage>

#include "SimpleWKWebView.h"
#include "UserDefaults.h"
#include "WKTabButton.h"
#include "WebAddress.h"
#include "WebLog.h"

namespace {

const QString kLocalFileWarning = QStringLiteral("LocalFileWarningAccepted1");

// The drop action a URL drag gets: a file is copied in, an address is linked to.
Qt::DropAction actionFor(const QMimeData *data)
{
    const QList<QUrl> urls = data->urls();
    if (!urls.isEmpty() && urls.first().isLocalFile())
        return Qt::CopyAction;
    return urls.isEmpty() ? Qt::CopyAction : Qt::LinkAction;
}

} // namespace

DroppableWKWebView::DroppableWKWebView(WKTabButton *owner, QWidget *parent)
    : PageWebView(parent), m_owner(owner)
{
}

// ---------------------------------------------------------------------------------------------
// Drops

void DroppableWKWebView::dragEnterEvent(QDragEnterEvent *event)
{
    if (!event->mimeData()->hasUrls()) {
        QWebEngineView::dragEnterEvent(event);
        return;
    }
    event->setDropAction(actionFor(event->mimeData()));
    event->accept();
    update();
}

void DroppableWKWebView::dragMoveEvent(QDragMoveEvent *event)
{
    if (!event->mimeData()->hasUrls()) {
        QWebEngineView::dragMoveEvent(event);
        return;
    }
    event->setDropAction(actionFor(event->mimeData()));
    event->accept();
    update();
}

void DroppableWKWebView::dragLeaveEvent(QDragLeaveEvent *event)
{
    update();
    QWebEngineView::dragLeaveEvent(event);
}

void DroppableWKWebView::dropEvent(QDropEvent *event)
{
    update();
    if (!event->mimeData()->hasUrls()) {
        // Text dropped into a field of the page is the page's business.
        QWebEngineView::dropEvent(event);
        return;
    }
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.size() > kMaxDroppedItems)
        qCWarning(lcWeb) << "a drop of" << urls.size() << "items; only the first" << kMaxDroppedItems
                         << "are used";
    bool any = false;
    int n = 0;
    for (const QUrl &url : urls) {
        if (n >= kMaxDroppedItems)
            break;
        if (acceptDropOfURLAcceptable(url, n))
            ++n, any = true;
    }
    if (any) {
        event->setDropAction(actionFor(event->mimeData()));
        event->accept();
    } else {
        event->ignore();
    }
}

bool DroppableWKWebView::acceptDropOfURLAcceptable(const QUrl &url, int n)
{
    if (!m_owner)
        return false;
    SimpleWKWebView *pane = m_owner->wkOwner();
    auto loadInTab = [&](const QUrl &target) {
        if (n == 0 || !pane) {
            m_owner->loadRequest(target);
        } else if (!pane->newTabForRequest(target)) {
            return false;
        }
        return true;
    };

    const bool fileHost = url.host().isEmpty() || url.host() == QLatin1String("localhost");
    if (url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) != 0 || !fileHost) {
        if (url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) == 0) {
            qCWarning(lcWeb) << "refused a dropped file of another host" << url.host();
            return false;
        }
        switch (WebAddress::decide(url, WebAddress::Origin::Dropped)) {
        case WebAddress::Decision::Load:
        case WebAddress::Decision::LoadInNewTab:
            return loadInTab(url);
        default:
            // A drop never runs script, reaches the disk or leaves the program.
            qCWarning(lcWeb) << "refused a dropped address of scheme" << url.scheme();
            return false;
        }
    }

    // A local file is shown from a copy inside the note, so that the link still opens when the
    // note is moved to another machine.
    const QString folder = m_owner->workingFolder();
    if (folder.isEmpty()) {
        qCWarning(lcWeb) << "refused a dropped file: the pane has no note to copy it into";
        return false;
    }
    const QFileInfo info(url.toLocalFile());
    if (!info.isFile()) {
        qCWarning(lcWeb) << "refused a dropped item that is not a file" << info.filePath();
        return false;
    }
    if (info.size() > kMaxDroppedFileBytes) {
        qCWarning(lcWeb) << "refused a dropped file of" << info.size() << "bytes" << info.fileName();
        QMessageBox box(QMessageBox::Warning, tr("File too large"),
                        tr("\"%1\" is too large to be copied into the note.").arg(info.fileName()),
                        QMessageBox::Ok, window());
        box.setTextFormat(Qt::PlainText);
        box.exec();
        return false;
    }
    if (!localFileWarningAccepted())
        return false;
    QString reason;
    const QString copy = copyDroppedFileInto(info.filePath(), folder, kMaxDroppedFileBytes, &reason);
    if (copy.isEmpty()) {
        qCWarning(lcWeb) << "Error was" << reason;
        return false;
    }
    return loadInTab(QUrl::fromLocalFile(copy));
}

bool DroppableWKWebView::localFileWarningAccepted()
{
    UserDefaults &defaults = UserDefaults::standard();
    if (!defaults.contains(kLocalFileWarning)) {
        QMessageBox box(
            QMessageBox::Warning, tr("Local file"),
            tr("Due to sandbox security settings, local files must be copied in to the Wharlow save "
               "file for the link to be opened again. This may create a large save file."),
            QMessageBox::Ok | QMessageBox::Cancel, window());
        box.setTextFormat(Qt::PlainText);
        if (box.exec() == QMessageBox::Cancel)
            return false;
    }
    defaults.setIntegerForKey(1, kLocalFileWarning);
    return true;
}

QString DroppableWKWebView::copyNameFor(const QString &fileName, const QString &folder)
{
    const QFileInfo info(QFileInfo(fileName).fileName());
    QString extension = info.suffix().left(16);
    QString stem = info.completeBaseName();
    if (stem.isEmpty())
        stem = QStringLiteral("file");
    if (stem.size() > kMaxNameCharacters)
        stem = stem.left(kMaxNameCharacters);
    auto compose = [&](const QString &part) {
        return extension.isEmpty() ? part : part + QLatin1Char('.') + extension;
    };
    // Room for "-NNN" after the part, measured in the bytes an archive member name counts.
    while (stem.size() > 1 && compose(stem + QStringLiteral("-999")).toUtf8().size() > kMaxNameBytes)
        stem.chop(1);
    const QDir dir(folder);
    QString name = compose(stem);
    for (int i = 1; dir.exists(name); ++i)
        name = compose(QStringLiteral("%1-%2").arg(stem).arg(i));
    return name;
}

QString DroppableWKWebView::copyDroppedFileInto(const QString &source, const QString &folder, qint64 maxBytes,
                                                QString *errorText)
{
    auto failed = [&](const QString &reason) {
        if (errorText)
            *errorText = reason;
        return QString();
    };
    const QFileInfo info(source);
    if (!info.isFile())
        return failed(QStringLiteral("not a regular file: %1").arg(source));
    if (info.size() > maxBytes)
        return failed(
            QStringLiteral("%1 is %2 bytes, more than %3").arg(source).arg(info.size()).arg(maxBytes));
    if (!QDir().mkpath(folder))
        return failed(QStringLiteral("cannot make the folder %1").arg(folder));
    const QString target = QDir(folder).filePath(copyNameFor(info.fileName(), folder));
    QFile file(source);
    if (!file.copy(target))
        return failed(QStringLiteral("copy of %1 to %2: %3").arg(source, target, file.errorString()));
    return target;
}

// ---------------------------------------------------------------------------------------------
// Context menu and the page's mouse

void DroppableWKWebView::contextMenuEvent(QContextMenuEvent *event)
{
    QWebEngineContextMenuRequest *request = lastContextMenuRequest();
    if (!m_owner || !request) {
        QWebEngineView::contextMenuEvent(event);
        return;
    }
    const bool image = request->mediaType() == QWebEngineContextMenuRequest::MediaTypeImage;
    m_owner->setContextTargets(request->linkUrl().toString(),
                               image ? request->mediaUrl().toString() : QString());
    QMenu *menu = createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<WKTabButton> tab(m_owner);
    // The engine's own download items would save into the Downloads folder unasked; these ask
    // where.
    const struct
    {
        QWebEnginePage::WebAction action;
        bool available;
        QString text;
        void (WKTabButton::*command)();
    } routes[] = {
        {QWebEnginePage::DownloadLinkToDisk, m_owner->hasDownloadHref(), tr("Download Linked File As…"),
         &WKTabButton::downloadHref},
        {QWebEnginePage::DownloadImageToDisk, m_owner->hasDownloadSrc(), tr("Download Image As…"),
         &WKTabButton::downloadImage},
    };
    for (const auto &route : routes) {
        QAction *engine = page() ? page()->action(route.action) : nullptr;
        if (!engine || !menu->actions().contains(engine))
            continue;
        if (route.available) {
            auto *own = new QAction(route.text, menu);
            const auto command = route.command;
            connect(own, &QAction::triggered, menu, [tab, command] {
                if (tab)
                    (tab->*command)();
            });
            menu->insertAction(engine, own);
        }
        menu->removeAction(engine);
    }
    menu->popup(event->globalPos());
}

void DroppableWKWebView::childEvent(QChildEvent *event)
{
    // The engine draws into a child widget, which gets the page's mouse events.
    if (event->added() && event->child()->isWidgetType())
        event->child()->installEventFilter(this);
    PageWebView::childEvent(event);
}

bool DroppableWKWebView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease && m_owner &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
        m_owner->mouseReleasedInPage();
    return PageWebView::eventFilter(watched, event);
}

void DroppableWKWebView::advanceWebVideo()
{
    if (m_owner)
        m_owner->advanceWebVideo();
}

void DroppableWKWebView::rewindWebVideo()
{
    if (m_owner)
        m_owner->rewindWebVideo();
}
