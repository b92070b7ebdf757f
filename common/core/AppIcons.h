#pragma once
#include <QColor>
#include <QIcon>
#include <QImage>
#include <QSize>
#include <QString>
#include <functional>

// The line-art images the program ships (resources/icons/<name>.svg), for tool buttons, the audio
// bars and the new-note picker. Their strokes are drawn in "currentColor", which becomes the ink
// asked for; an icon made without an ink takes the application palette's button text colour each
// time it is painted, so it reads light on a dark palette and dark on a light one. Accents (red
// record dot, yellow highlighter) keep their colours. Main thread.
class AppIcons
{
public:
    // Null when the program carries no image of that name.
    static QIcon icon(const QString &name, const QColor &ink = QColor());
    // The desktop theme's icon of a freedesktop icon name where the theme has one, else ours. The
    // theme is asked when the icon is first drawn or measured, and once per name in the process:
    // reading a theme's index costs milliseconds, and many buttons never show.
    static QIcon themedIcon(const QString &themeName, const QString &name);
    // An icon that `make` builds the first time it is drawn or measured (copies share what it
    // built), for icons that are slow to make and may never be shown: a style's standard icons
    // load the image-format plugins. Never null.
    static QIcon deferred(std::function<QIcon()> make);
    // The image drawn into size (device-independent pixels) for a screen of the given pixel
    // ratio; null when there is no such image.
    static QImage image(const QString &name, const QSize &size, qreal devicePixelRatio = 1.0,
                        const QColor &ink = QColor());
    static bool exists(const QString &name);
};
