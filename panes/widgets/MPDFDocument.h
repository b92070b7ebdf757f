#pragma once
#include <QPdfDocument>
#include <QPdfSelection>

// The PDF document of the book pane: QPdfDocument with its selection asks logged, for tracing
// what the pane's selections ask of the file. Owned by the pane; main thread.
class MPDFDocument : public QPdfDocument
{
    Q_OBJECT
public:
    explicit MPDFDocument(QObject *parent = nullptr) : QPdfDocument(parent) {}

    // Points are in PDF points from the page's top-left corner.
    QPdfSelection selectionFromPageAtPointToPageAtPoint(int page, const QPointF &start, const QPointF &end);
    QPdfSelection selectionFromPageAtCharacterIndexToPageAtCharacterIndex(int page, int start, int length);
};
