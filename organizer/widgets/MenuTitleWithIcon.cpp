#include "MenuTitleWithIcon.h"

#include <QFontDatabase>
#include <QIcon>
#include <QImage>
#include <QTableWidgetItem>

namespace {
constexpr int kIconSide = 14;
}

MenuTitle MenuTitleWithIcon(const QString &text, const QImage &image)
{
    MenuTitle title;
    title.text = text;
    title.font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    if (!image.isNull()) {
        // Scaled to exactly 14 by 14 whatever the image's proportions, as every row's icon lines up.
        title.icon = QPixmap::fromImage(
            image.scaled(kIconSide, kIconSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    return title;
}

void MenuTitle::applyTo(QTableWidgetItem *item) const
{
    if (!item)
        return;
    item->setText(text);
    item->setIcon(icon.isNull() ? QIcon() : QIcon(icon));
    item->setFont(font);
}
