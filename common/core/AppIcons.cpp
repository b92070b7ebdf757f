#include "AppIcons.h"

#include "CommonLog.h"

#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QSvgRenderer>

#include <memory>
#include <optional>
#include <utility>

// Registers the compiled-in images; outside any namespace, as the resource system needs.
static void initResources()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(tonequill);
        return true;
    }();
    Q_UNUSED(done);
}

namespace {

QString pathFor(const QString &name)
{
    return QStringLiteral(":/icons/%1.svg").arg(name);
}

QByteArray svgNamed(const QString &name)
{
    initResources();
    QFile file(pathFor(name));
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcCommon) << "no icon named" << name;
        return {};
    }
    return file.readAll();
}

QColor paletteInk()
{
    return QGuiApplication::palette().color(QPalette::Active, QPalette::ButtonText);
}

// Draws the drawing into rect, centred, keeping its proportions.
void render(const QByteArray &svg, const QColor &ink, QPainter *painter, const QRectF &rect)
{
    QByteArray inked = svg;
    inked.replace("currentColor", ink.name(QColor::HexRgb).toLatin1());
    QSvgRenderer renderer(inked);
    if (!renderer.isValid())
        return;
    QSizeF size = renderer.defaultSize();
    size.scale(rect.size(), Qt::KeepAspectRatio);
    const QRectF target(rect.center() - QPointF(size.width() / 2, size.height() / 2), size);
    renderer.render(painter, target);
}

// Draws the image at whatever size is asked, in a fixed ink or in the palette's ink of the moment.
// Disabled buttons get it faded.
class InkIconEngine : public QIconEngine
{
public:
    InkIconEngine(QByteArray svg, QColor ink) : m_svg(std::move(svg)), m_ink(std::move(ink)) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (mode == QIcon::Disabled)
            painter->setOpacity(painter->opacity() * 0.35);
        render(m_svg, m_ink.isValid() ? m_ink : paletteInk(), painter, rect);
        painter->restore();
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        if (size.isEmpty())
            return {};
        const QColor ink = m_ink.isValid() ? m_ink : paletteInk();
        const QString key =
            QStringLiteral("%1x%2/%3/%4").arg(size.width()).arg(size.height()).arg(int(mode)).arg(ink.rgba());
        if (const auto found = m_cache.constFind(key); found != m_cache.constEnd())
            return *found;
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            paint(&painter, image.rect(), mode, state);
        }
        QPixmap drawn = QPixmap::fromImage(image);
        if (m_cache.size() > 32)
            m_cache.clear();
        m_cache.insert(key, drawn);
        return drawn;
    }

    QIconEngine *clone() const override { return new InkIconEngine(m_svg, m_ink); }
    QString key() const override { return QStringLiteral("TonequillInkIcon"); }
    bool isNull() override { return m_svg.isEmpty(); }

private:
    QByteArray m_svg;
    QColor m_ink; // invalid: the palette's button text at paint time
    QHash<QString, QPixmap> m_cache;
};

// Builds its icon on the first question that needs its pictures, then answers from it. Copies
// share the built icon.
class DeferredIconEngine : public QIconEngine
{
public:
    struct Made
    {
        std::function<QIcon()> make;
        std::optional<QIcon> icon;
    };
    explicit DeferredIconEngine(std::shared_ptr<Made> made) : m_made(std::move(made)) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, mode, state);
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return icon().availableSizes(mode, state);
    }
    QString iconName() override { return icon().name(); }
    QIconEngine *clone() const override { return new DeferredIconEngine(m_made); }
    QString key() const override { return QStringLiteral("TonequillDeferredIcon"); }
    bool isNull() override { return false; }

private:
    const QIcon &icon()
    {
        if (!m_made->icon) {
            m_made->icon = m_made->make ? m_made->make() : QIcon();
            m_made->make = nullptr;
        }
        return *m_made->icon;
    }
    std::shared_ptr<Made> m_made;
};

// Whether the desktop theme has an icon of the name; asked of the theme once per name. Main thread.
bool themeHas(const QString &themeName)
{
    static QHash<QString, bool> known;
    const auto found = known.constFind(themeName);
    if (found != known.constEnd())
        return *found;
    const bool has = QIcon::hasThemeIcon(themeName);
    known.insert(themeName, has);
    return has;
}

} // namespace

QIcon AppIcons::deferred(std::function<QIcon()> make)
{
    auto made = std::make_shared<DeferredIconEngine::Made>();
    made->make = std::move(make);
    return QIcon(new DeferredIconEngine(std::move(made)));
}

QIcon AppIcons::icon(const QString &name, const QColor &ink)
{
    QByteArray svg = svgNamed(name);
    if (svg.isEmpty())
        return {};
    return QIcon(new InkIconEngine(std::move(svg), ink));
}

QIcon AppIcons::themedIcon(const QString &themeName, const QString &name)
{
    return deferred(
        [themeName, name] { return themeHas(themeName) ? QIcon::fromTheme(themeName) : icon(name); });
}

QImage AppIcons::image(const QString &name, const QSize &size, qreal devicePixelRatio, const QColor &ink)
{
    const QByteArray svg = svgNamed(name);
    if (svg.isEmpty() || size.isEmpty())
        return {};
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        render(svg, ink.isValid() ? ink : paletteInk(), &painter, image.rect());
    }
    image.setDevicePixelRatio(ratio);
    return image;
}

bool AppIcons::exists(const QString &name)
{
    initResources();
    return QFile::exists(pathFor(name));
}
