#pragma once
#include <QFont>
#include <QPixmap>
#include <QString>

class QTableWidgetItem;

// A table title made of a small icon followed by text, as the timeline list and the attachment
// table show their names. The icon is a 14 by 14 copy; the caller's image is left untouched.
struct MenuTitle
{
    QPixmap icon; // 14 x 14 device-independent pixels; null when the image was null
    QString text;
    QFont font; // the application's general font at its own size

    // Puts icon, text and font on item. Tail truncation comes from the table (Qt::ElideRight).
    void applyTo(QTableWidgetItem *item) const;
};

// Main thread (QPixmap).
MenuTitle MenuTitleWithIcon(const QString &text, const QImage &image);
