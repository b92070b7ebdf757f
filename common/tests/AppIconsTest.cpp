#include "AppIcons.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPalette>
#include <QPixmap>
#include <gtest/gtest.h>

namespace {

// Pixels of the image that are mostly opaque and near the colour.
int pixelsNear(const QImage &image, const QColor &colour)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    int n = 0;
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x) {
            const QRgb p = argb.pixel(x, y);
            n += qAlpha(p) > 160 && std::abs(qRed(p) - colour.red()) < 60 &&
                 std::abs(qGreen(p) - colour.green()) < 60 && std::abs(qBlue(p) - colour.blue()) < 60;
        }
    return n;
}

int opaquePixels(const QImage &image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    int n = 0;
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            n += qAlpha(argb.pixel(x, y)) > 128;
    return n;
}

} // namespace

// Each shipped drawing is one the renderer understands: it draws, its lines take the ink given,
// and it keeps its proportions at twice the density.
TEST(AppIconsTest, EveryShippedImageDrawsInItsInk)
{
    ASSERT_TRUE(AppIcons::exists(QStringLiteral("tool-pen")));
    const QStringList files = QDir(QStringLiteral(":/icons")).entryList({QStringLiteral("*.svg")});
    ASSERT_GE(files.size(), 40);
    const QColor ink(30, 90, 220);
    for (const QString &file : files) {
        const QString name = file.chopped(4);
        SCOPED_TRACE(name.toStdString());
        QFile svg(QStringLiteral(":/icons/") + file);
        ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
        const bool inked = svg.readAll().contains("currentColor");

        const QImage image = AppIcons::image(name, QSize(32, 32), 2.0, ink);
        ASSERT_EQ(image.size(), QSize(64, 64));
        EXPECT_EQ(image.devicePixelRatio(), 2.0);
        EXPECT_GT(opaquePixels(image), 64 * 64 / 40);
        if (inked) {
            EXPECT_GT(pixelsNear(image, ink), 40);
        }
        EXPECT_FALSE(AppIcons::icon(name).isNull());
    }
    EXPECT_TRUE(AppIcons::icon(QStringLiteral("no-such-image")).isNull());
    EXPECT_TRUE(AppIcons::image(QStringLiteral("no-such-image"), QSize(24, 24)).isNull());
}

// An icon made without an ink is drawn in the palette's button text colour at painting time, so
// switching to a dark palette redraws it light.
TEST(AppIconsTest, IconWithoutInkFollowsThePalette)
{
    const QPalette original = QGuiApplication::palette();
    const QIcon pen = AppIcons::icon(QStringLiteral("tool-pen"));
    const QIcon fixed = AppIcons::icon(QStringLiteral("tool-pen"), Qt::red);
    for (const QColor &text : {QColor(20, 20, 20), QColor(235, 235, 235)}) {
        SCOPED_TRACE(text.name().toStdString());
        QPalette palette = original;
        palette.setColor(QPalette::ButtonText, text);
        QGuiApplication::setPalette(palette);
        EXPECT_GT(pixelsNear(pen.pixmap(QSize(48, 48)).toImage(), text), 40);
        EXPECT_GT(pixelsNear(fixed.pixmap(QSize(48, 48)).toImage(), Qt::red), 40);
        EXPECT_EQ(pixelsNear(fixed.pixmap(QSize(48, 48)).toImage(), text), 0);
    }
    QGuiApplication::setPalette(original);
    // Disabled buttons show it faded.
    const QImage disabled = fixed.pixmap(QSize(48, 48), QIcon::Disabled).toImage();
    EXPECT_EQ(pixelsNear(disabled, Qt::red), 0);
}

// A deferred icon is built when it is first drawn, once, whichever copy draws it; a themed icon
// the desktop theme lacks is ours.
TEST(AppIconsTest, DeferredIconIsBuiltOnceWhenFirstDrawn)
{
    int built = 0;
    const QIcon icon = AppIcons::deferred([&built] {
        ++built;
        return AppIcons::icon(QStringLiteral("tool-pen"), Qt::red);
    });
    const QIcon copy = icon;
    EXPECT_FALSE(icon.isNull());
    EXPECT_EQ(built, 0);
    EXPECT_GT(pixelsNear(copy.pixmap(QSize(48, 48)).toImage(), Qt::red), 40);
    EXPECT_GT(pixelsNear(icon.pixmap(QSize(48, 48)).toImage(), Qt::red), 40);
    EXPECT_EQ(built, 1);

    const QIcon themed =
        AppIcons::themedIcon(QStringLiteral("tonequill-no-such-theme-icon"), QStringLiteral("tool-pen"));
    const QImage ours = AppIcons::icon(QStringLiteral("tool-pen")).pixmap(QSize(32, 32)).toImage();
    EXPECT_EQ(themed.pixmap(QSize(32, 32)).toImage().convertToFormat(QImage::Format_ARGB32),
              ours.convertToFormat(QImage::Format_ARGB32));
}
