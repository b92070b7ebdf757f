/*
 * A combo box of fixed sizes that can be set from a number, falling back to "-" for sizes not
 * listed.
 */
#include "FontSizePopup.h"

FontSizePopup::FontSizePopup(QWidget *parent) : QComboBox(parent)
{
    addItems({QStringLiteral("-"), QStringLiteral("12"), QStringLiteral("18"), QStringLiteral("32"),
              QStringLiteral("48"), QStringLiteral("64")});
    setCurrentIndex(0);
}

int FontSizePopup::selectSize(float size)
{
    // "-" never parses as a number, so index 0 means no match: 18 gives 2, 13 gives 0.
    int found = 0;
    for (int i = 0; i < count(); ++i) {
        bool isNumber = false;
        const float title = itemText(i).toFloat(&isNumber);
        if (isNumber && title == size) {
            found = i;
            break;
        }
    }
    setCurrentIndex(found);
    return found;
}
