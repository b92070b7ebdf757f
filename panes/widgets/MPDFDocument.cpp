/*
 * Passes selection asks on to QPdfDocument and logs them, changing neither arguments nor results.
 */
#include "MPDFDocument.h"

#include "PanesLog.h"

QPdfSelection MPDFDocument::selectionFromPageAtPointToPageAtPoint(int page, const QPointF &start,
                                                                  const QPointF &end)
{
    qCDebug(lcPanes) << "MPDFDocument Asked for selection" << start << end;
    return getSelection(page, start, end);
}

// Takes a first character and a length, not two indexes: 10 and 5 ask for characters 10 to 14.
QPdfSelection MPDFDocument::selectionFromPageAtCharacterIndexToPageAtCharacterIndex(int page, int start,
                                                                                    int length)
{
    qCDebug(lcPanes) << "MPDFDocument Asked for selection from characterindex";
    QPdfSelection s = getSelectionAtIndex(page, start, length);
    qCDebug(lcPanes) << "resulted in" << s.text();
    return s;
}
