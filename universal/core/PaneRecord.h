#pragma once
#include <QList>
#include <QMap>
#include <QString>
#include <QVariantMap>

#include "TabRecord.h"
#include "WebPositions.h"

// The stored form of the universal pane, the note's "universalView": its tabs in strip order, the
// index of the shown tab, the lists of visited sources, history and bookmarks, the site icons and
// the markups of PDF tabs that were closed, under their pseudo-addresses. A plain value; any
// thread.
struct PaneRecord
{
    QList<TabRecord> tabs;
    int currentTab = 0;
    WebPositions positions; // "history", "urlList", "bookmarks", "iconDictionary"
    QMap<QString, PdfMarkup> pdfMarkups;

    // Tabs and markups that cannot be read are skipped (logged); false only when the value is
    // not a dictionary.
    bool initWithRepresentation(const QVariant &value);
    QVariantMap representation() const;
};
