#pragma once
#include <QString>
#include <QVariantMap>

#include "MPDFView.h"

class Background;
class Drawing;
class QPainter;
class RichTextView;

// Writes one note's page as a PDF file of a single tall page: the paper, the text with its time
// labels, the photos and the ink, under a band that holds the note's title and location. Text is
// text in the file (it can be selected and searched). Class operations only; main thread.
class PDFMaker
{
public:
    PDFMaker() = delete;

    // Height of the band above the paper for the title and location, points.
    static constexpr double TitleBand = 64.0;
    // The largest sizes of the title and the location, points; each is made smaller until it fits
    // the page width less TitleRoom.
    static constexpr int TitleSize = 32;
    static constexpr int LocationSize = 17;
    static constexpr double TitleRoom = 100.0;

    // A note's property list ("fulltext", "charTimecodes", "highlighting", "drawing",
    // "backgroundStyle", "title", "location", and whatever else a note keeps) laid out off screen
    // as a printing copy, then written by the next operation.
    static bool makePDFAtPathWithMetadata(const QString &path, const QVariantMap &metadata,
                                          QString *errorText = nullptr);
    // The page whose paper is `background`, with its page text view `text` and ink `drawing`
    // (both inside the paper), laid out. The page is as wide as `text` and as tall as the paper or
    // the ink's lowest point; the file is replaced only once it is complete. PDF paper pages are
    // those `paperImages` has at hand (none when empty: the paper's place stays white); the
    // print job writes pages whose paper is still to be rendered (NotePrintJob).
    static bool makePDFAtPathUsingDrawingTextBackgroundTitleLocation(
        const QString &path, Drawing *drawing, RichTextView *text, Background *background,
        const QString &title, const QString &location, QString *errorText = nullptr,
        const MPDFView::PageImages &paperImages = {});
    // Draws the title and the location, centred, in the band above paper `height` points tall
    // on a page `width` points wide; `to` paints in the page's points, y down from its top edge.
    static void addPDFTitleLocationToHeightWidth(const QString &title, const QString &location, QPainter &to,
                                                 double height, double width);
    // The largest whole size from `largest` down at which `text` is at most `room` wide in the
    // application's font; 1 when none fits.
    static int fittingSize(const QString &text, int largest, double room);
};
