/*
 * Fills a fresh stamp from a tab's current state and the visited list, with flag bits adding
 * optional entries.
 */
#include "WebTabStamp.h"

#include <QWidget>

#include "TabButton.h"
#include "WebPositions.h"

UniversalTimecode WebTabStamp::forTab(const TabButton *tab, const WebPositions &positions, int keys)
{
    UniversalTimecode r;
    const QString url = tab ? tab->url() : QString();
    // A null tab also leaves here, its address being empty, so the code below may dereference
    // `tab` unchecked.
    if (url.isEmpty()) {
        r.setUrlIndex(-1);
        return r;
    }
    r.setUrlIndex(positions.indexOfURL(url));
    r.setTimecode(tab->getCurrentTimecode());
    if (keys & NoRecordingTime)
        r.setAudiotimecode(-1.0);
    r.setEmbeddedVideoTimecode(tab->getEmbeddedVideoTimecode());
    if ((keys & PageSize) && !tab->pdfPane()) {
        r.otherKeys.insert(QStringLiteral("pageHeight"), tab->pageHeight());
        // Without a view the width is recorded as 0; the key is still present.
        r.otherKeys.insert(QStringLiteral("pgWidth"), double(tab->view() ? tab->view()->width() : 0));
    }
    return r;
}
