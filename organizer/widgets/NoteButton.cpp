#include "NoteButton.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QDrag>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QUuid>
#include <cmath>

#include "CloudWindowServices.h"
#include "FilePanels.h"
#include "ItemIcons.h"
#include "OrganizerLog.h"
#include "PropertyList.h"
#include "ReminderOffsets.h"
#include "StringDrawing.h"
#include "iCloudManager.h"

namespace {

const QString Ellipsis = QStringLiteral("...");

std::optional<QVariantMap> readCoordinated(const QString &file)
{
    std::optional<QVariantMap> result;
    iCloudManager::theManager().coordinateReadBlockOfURL(
        [&result](const QString &p) {
            result = PropertyList::readDictionary(p);
            return result.has_value();
        },
        file);
    return result;
}

QString extensionOf(const QString &path)
{
    return QFileInfo(path).suffix();
}

} // namespace

NoteButton::NoteButton(const QRect &frame, QObject *parent) : QObject(parent), m_frame(frame) {}

NoteButton::~NoteButton() = default;

void NoteButton::setIcon(const QImage &icon)
{
    m_icon = icon;
    update();
}

void NoteButton::setDisplayName(const QString &name)
{
    m_displayName = name;
    m_fittedDisplay = name;
    if (!m_placed.isEmpty()) {
        setFrame(m_placed);
        m_fitPending = true;
    }
    update();
}

void NoteButton::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void NoteButton::setHighlight(float level)
{
    m_highlight = level;
    update();
}

QWidget *NoteButton::view() const
{
    return qobject_cast<QWidget *>(parent());
}

QWidget *NoteButton::window() const
{
    QWidget *host = view();
    return host ? host->window() : nullptr;
}

QPoint NoteButton::mapToGlobal(const QPoint &at) const
{
    QWidget *host = view();
    const QPoint inView = m_frame.topLeft() + at;
    return host ? host->mapToGlobal(inView) : inView;
}

void NoteButton::update()
{
    // Not drawn before the view has placed it.
    QWidget *host = view();
    if (host && !m_placed.isEmpty())
        host->update(m_frame.united(m_placed));
}

QRect NoteButton::geometry() const
{
    fitPlaced();
    return m_frame;
}

void NoteButton::fitPlaced() const
{
    if (!m_fitPending)
        return;
    // The fitted width is a cache of what the name measures: filling it in leaves the button
    // as it was for its callers.
    auto *self = const_cast<NoteButton *>(this);
    self->m_fitPending = false;
    self->adjustWidth();
}

void NoteButton::setFrame(const QRect &frame)
{
    if (frame == m_frame)
        return;
    // The font follows the height: a name shortened for another height is fitted afresh.
    if (frame.height() != m_frame.height())
        m_fittedDisplay = m_displayName;
    m_frame = frame;
}

void NoteButton::place(const QRect &target)
{
    if (target == m_placed)
        return;
    m_placed = target;
    setFrame(target);
    m_fitPending = true;
}

QFont NoteButton::textFont() const
{
    // In pixels, like the button's height: the name must fit the icon-high text box.
    QFont font = QApplication::font();
    font.setPixelSize(std::max(1, static_cast<int>(std::trunc(iconSize() - 4))));
    return font;
}

double NoteButton::nameAllowance() const
{
    return m_icon.isNull() ? 15.0 : iconSize() / 2 + 23;
}

void NoteButton::fitText()
{
    const float s = iconSize();
    double available = m_frame.width() - 2.0 * s;
    if (available < 0)
        available = 250;
    const QFont font = textFont();
    if (sizeWithFont(m_fittedDisplay, font).width() <= available)
        return;
    QString shortened = m_fittedDisplay;
    do {
        shortened.chop(1);
    } while (!shortened.isEmpty() && sizeWithFont(shortened + Ellipsis, font).width() > available);
    m_fittedDisplay = shortened + Ellipsis;
}

void NoteButton::adjustWidth()
{
    const float s = iconSize();
    fitText();
    double n = std::trunc(sizeWithFont(m_fittedDisplay, textFont()).width() + nameAllowance());
    if (m_isAssignment) {
        if ((n + 5) + s > 250)
            n = std::trunc(245 - s);
        const int w = static_cast<int>(n + 5 + s);
        setFrame(QRect(270 - w, m_frame.y(), w, height()));
    } else if (m_frame.width() > 2 * s + n + 5) {
        setFrame(QRect(m_frame.x(), m_frame.y(), static_cast<int>(n + 5 + s), height()));
    }
}

bool NoteButton::infoVisible() const
{
    return m_infoVisible;
}

int NoteButton::infoInset() const
{
    if (m_isAssignment)
        return 4;
    return m_fittedDisplay != m_displayName ? 0 : 1;
}

void NoteButton::paint(QPainter &p)
{
    const QRect frame = geometry();
    p.save();
    p.translate(frame.topLeft());
    p.setClipRect(QRect(QPoint(0, 0), frame.size()), Qt::IntersectClip);
    p.setRenderHint(QPainter::Antialiasing);
    const float s = iconSize();
    const double h = height();
    const QFont font = textFont();
    if (m_highlight > 0) {
        // The glow: a soft three-part capsule behind icon and name.
        const double g =
            std::min(std::trunc(sizeWithFont(m_fittedDisplay, font).width() + nameAllowance()) + s,
                     static_cast<double>(width()));
        p.setOpacity(m_highlight);
        QLinearGradient fill(0, 0, 0, h);
        fill.setColorAt(0, QColor(255, 250, 200));
        fill.setColorAt(1, QColor(255, 220, 120));
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(0, 0, g, h), h / 2, h / 2);
        p.setOpacity(1);
    }
    const QRectF iconRect(s / 2 + 3, (h - s) / 2, s, s);
    if (!m_icon.isNull()) {
        p.drawImage(iconRect, m_icon);
        if (m_darken) {
            p.setOpacity(0.8);
            p.setCompositionMode(QPainter::CompositionMode_Multiply);
            p.fillRect(iconRect, QColor(90, 90, 90));
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
            p.setOpacity(1);
        }
    }
    const double textX = m_icon.isNull() ? 15 : s / 2 + 3 + s + 5;
    double available = width() - 2.0 * s;
    if (available < 0)
        available = 250;
    fitText();
    drawInRectWithFontColor(p, m_fittedDisplay, QRectF(textX, (h - s) / 2, available, s + 2), font,
                            m_color.isValid() ? m_color : QColor(Qt::black));
    p.restore();
}

void NoteButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_dragging = false;
    m_darken = true;
    update();
}

void NoteButton::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton) || m_dragging)
        return;
    m_darken = false;
    update();
    startDrag();
}

void NoteButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (event && event->button() != Qt::LeftButton)
        return;
    if (m_dragging) {
        m_dragging = false;
    } else if (m_darken) {
        m_darken = false;
        update();
        if (m_target)
            m_target->btnPressed(this);
    }
}

void NoteButton::contextMenuEvent(const QPoint &globalPos)
{
    if (QMenu *menu = ownerMenu())
        menu->popup(globalPos);
}

void NoteButton::info(const QPoint &below)
{
    if (QMenu *menu = ownerMenu())
        menu->popup(below);
}

QMenu *NoteButton::ownerMenu()
{
    if (!m_menu && m_target)
        m_menu = m_target->menuForButton(this);
    return m_menu;
}

void NoteButton::editInfo()
{
    if (m_target)
        m_target->showInfoFor(this);
}

void NoteButton::markCompleted()
{
    if (m_target)
        m_target->markCompleted(this);
}

QString NoteButton::memoText() const
{
    const std::optional<QVariantMap> memo = readCoordinated(m_filename);
    if (!memo)
        return {};
    const QVariant text = memo->value(QStringLiteral("fulltext"));
    return text.typeId() == QMetaType::QString ? text.toString() : QString();
}

QUrl NoteButton::pathForExport() const
{
    const QString ext = extensionOf(m_filename);
    if (ext == QLatin1String("link")) {
        const std::optional<QVariantMap> meta = readCoordinated(m_filename + QStringLiteral("/metadata.xml"));
        if (!meta)
            return {};
        const QVariant link = meta->value(QStringLiteral("weblink"));
        if (link.typeId() != QMetaType::QString)
            return {};
        const QUrl url(link.toString(), QUrl::StrictMode);
        return url.isValid() && !url.scheme().isEmpty() ? url : QUrl();
    }
    if (ext == QLatin1String("file")) {
        const QString attached = exportSource();
        return attached.isEmpty() ? QUrl() : QUrl::fromLocalFile(attached);
    }
    return QUrl::fromLocalFile(m_filename);
}

QString NoteButton::exportSource() const
{
    if (extensionOf(m_filename) != QLatin1String("file"))
        return m_filename;
    QStringList names = QDir(m_filename).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    names.removeAll(QStringLiteral("metadata.xml"));
    return names.isEmpty() ? QString() : m_filename + QLatin1Char('/') + names.last();
}

void NoteButton::startDrag()
{
    auto *mime = new QMimeData;
    if (extensionOf(m_filename) == QLatin1String("memo")) {
        mime->setText(memoText());
    } else {
        const QUrl url = pathForExport();
        if (url.isEmpty()) {
            delete mime;
            return;
        }
        mime->setUrls({url});
    }
    m_dragging = true;
    auto *drag = new QDrag(this);
    drag->setMimeData(mime);
    if (!m_icon.isNull())
        drag->setPixmap(
            QPixmap::fromImage(m_icon.scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    drag->setHotSpot(QPoint(16, 16));
    drag->exec(Qt::CopyAction);
}

bool NoteButton::copyForExport(const QString &source, const QString &destination, QString *errorText)
{
    // An item of the shared folder that is not here yet is fetched and exported by the download
    // window, which reports its own outcome.
    CloudWindowServices *windows = CloudWindowServices::current();
    if (windows && !source.isEmpty() && iCloudManager::isICloudPath(source) &&
        !iCloudManager::theManager().isItemReady(source)) {
        windows->transferWhenDownloaded(CloudWindowServices::Transfer::Export, source, destination);
        return true;
    }
    if (source.isEmpty() || !QFileInfo::exists(source)) {
        if (errorText)
            *errorText = QObject::tr("The item's file is missing.");
        return false;
    }
    const QFileInfo dest(destination);
    // Copy beside the destination first, so a failed copy never costs the file being replaced.
    const QString temporary = dest.absolutePath() + QStringLiteral("/.export-") +
                              QUuid::createUuid().toString(QUuid::WithoutBraces) + QLatin1Char('-') +
                              dest.fileName();
    bool copied = false;
    if (iCloudManager::isICloudPath(source))
        copied = iCloudManager::theManager().coordinateCopyOfSourceDestination(source, temporary);
    else
        copied = iCloudManager::copyItem(source, temporary, errorText);
    if (!copied) {
        if (errorText && errorText->isEmpty())
            *errorText = QObject::tr("The file could not be copied.");
        return false;
    }
    if (dest.exists() || dest.isSymLink()) {
        const bool removed = dest.isDir() && !dest.isSymLink() ? QDir(destination).removeRecursively()
                                                               : QFile::remove(destination);
        if (!removed) {
            iCloudManager::theManager().removeItemAtPath(temporary);
            if (errorText)
                *errorText = QObject::tr("%1 could not be replaced.").arg(destination);
            return false;
        }
    }
    if (!QDir().rename(temporary, destination)) {
        iCloudManager::theManager().removeItemAtPath(temporary);
        if (errorText)
            *errorText = QObject::tr("The copy could not be moved to %1.").arg(destination);
        return false;
    }
    return true;
}

void NoteButton::exportItem()
{
    const QString source = exportSource();
    if (source.isEmpty())
        return;
    const bool fileItem = extensionOf(m_filename) == QLatin1String("file");
    const QString ext = extensionOf(source);
    const QString suggested = fileItem ? m_displayName + (ext.isEmpty() ? QString() : QLatin1Char('.') + ext)
                                       : QFileInfo(m_filename).fileName();
    const QString filter = ext.isEmpty() ? QString() : tr("%1 files (*.%1)").arg(ext);
    QString chosen = FilePanels::saveFile(window(), tr("Export"), QDir::home().filePath(suggested), filter);
    if (chosen.isEmpty())
        return;
    if (!ext.isEmpty() && QFileInfo(chosen).suffix() != ext)
        chosen += QLatin1Char('.') + ext;
    QString why;
    if (!copyForExport(source, chosen, &why)) {
        qCWarning(lcOrganizer) << "export failed" << source << chosen << why;
        QMessageBox::warning(window(), tr("Export failed"),
                             tr("The item could not be exported.") + "\n" + why);
    }
}

QString NoteButton::eventIdentifier() const
{
    // Read the event before the item goes: the record names it.
    QString eventID;
    if (m_isAssignment && m_target) {
        if (const QVariantMap *record = m_target->metadataForClassButton(const_cast<NoteButton *>(this))) {
            const QVariant id =
                record->value(QStringLiteral("metadata")).toMap().value(QStringLiteral("eventID"));
            if (id.typeId() == QMetaType::QString)
                eventID = id.toString();
        }
    }
    return eventID;
}

void NoteButton::deleteItem()
{
    if (m_target && m_target->handleMultipleDelete())
        return;
    const QString eventID = eventIdentifier();
    const QString ext = extensionOf(m_filename);
    QString message;
    if (ext == QLatin1String("link"))
        message = tr("Are you sure you want to delete this link? This cannot be undone.");
    else if (ext == QLatin1String("file"))
        message = tr("Are you sure you want to delete this file? This cannot be undone.");
    else if (ext == QLatin1String("memo"))
        message = tr("Are you sure you want to delete this memo? This cannot be undone.");
    else if (ext == QLatin1String("assignment"))
        message = tr("Are you sure you want to delete this assignment? This cannot be undone.");
    else
        message = tr("Are you sure you want to delete %1? This cannot be undone.")
                      .arg(QFileInfo(m_filename).fileName());
    QMessageBox box(QMessageBox::Warning, QString(), message, QMessageBox::NoButton, window());
    box.setWindowModality(Qt::ApplicationModal);
    QPushButton *cancel = box.addButton(tr("Cancel"), QMessageBox::RejectRole);
    QPushButton *remove = box.addButton(tr("Delete"), QMessageBox::DestructiveRole);
    box.setDefaultButton(cancel);
    box.exec();
    NoteButtonTarget *target = m_target;
    if (box.clickedButton() == remove) {
        if (!iCloudManager::theManager().removeItemAtPath(m_filename))
            qCWarning(lcOrganizer) << "delete failed" << m_filename;
        DeleteCalendarEvent(eventID);
    }
    if (target)
        target->reload(); // may destroy this button
}

void NoteButton::silentDelete()
{
    const QString eventID = eventIdentifier();
    if (!iCloudManager::theManager().removeItemAtPath(m_filename))
        qCWarning(lcOrganizer) << "delete failed" << m_filename;
    DeleteCalendarEvent(eventID);
}
