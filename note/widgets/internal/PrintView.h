#pragma once
#include <QList>
#include <QRectF>
#include <algorithm>
#include <cmath>

class LineHeightSource;
class NotePage;

// The long page of a printing copy cut into sheets. Sheet breaks fall on text-line starts so that
// no line is split between two sheets, and the sheets end with the last text line, ink or photo:
// the blank lines below them are not printed. Coordinates are the paper's own (y downward from
// the paper's top). Used on the main thread for one print run (NotePrintOperation draws them).
class PrintView
{
public:
    // Height of one sheet in paper units.
    static constexpr double PageHeight = 1034.0;
    // Gap above the first sheet's content.
    static constexpr double TopInset = 6.0;
    // How far below its page mark a sheet may end on a line start and still fit on the paper.
    static constexpr double MaxOverrun = 40.0;
    // Line starts in a row that the walk over the lines accepts before it takes the source as
    // stuck.
    static constexpr int MaxPiecesOfARow = 1000;

    // `page`: the printing copy's page, laid out at the print width; not owned. Its page text
    // view tells where the lines start.
    explicit PrintView(NotePage *page);

    // Where text line n starts; null cuts sheets at fixed PageHeight steps.
    LineHeightSource *lineHeightDelegate() const { return m_lines; }
    void setLineHeightDelegate(LineHeightSource *lines);

    // Paper y below which nothing but blank lines and empty paper lie: the bottom of the lowest
    // line holding a visible character, ink stroke, text box, photo or PDF paper page; 0 on an
    // empty page.
    double contentBottom() const;

    // Sheet boundaries, from the first sheet's top downwards; the last lies at or beyond the
    // content's bottom. Built once, on first use.
    const QList<double> &pageOffsets();
    int pageCount();
    // Sheet `page` (counted from 1) in paper coordinates; empty outside 1..pageCount(). The last
    // sheet shows the paper below the content down to a full sheet or the paper's end.
    QRectF rectForPage(int page);

    // Every sheet's rectangle, in order.
    QList<QRectF> sheets();

    // Boundaries for content `height` units high whose text line n starts at `lineTop(n)`
    // (paper units, increasing in n). Each break is the line start nearest PageHeight below the
    // previous break, above that mark or at most MaxOverrun below it; failing that the last line
    // start above the mark, and when no line starts between the previous break and the mark (a
    // line taller than a sheet) the cut falls at the fixed step.
    template <typename LineTop> static QList<double> computeOffsets(double height, LineTop lineTop);

private:
    NotePage *m_page;
    LineHeightSource *m_lines;
    QList<double> m_pageOffsets;
};

template <typename LineTop> QList<double> PrintView::computeOffsets(double height, LineTop lineTop)
{
    QList<double> offsets{TopInset};
    double last = TopInset;
    while (last + PageHeight < height) {
        const double target = last + PageHeight;
        double best = -1e8;
        double lastAbove = last;
        double previousDistance = 1e14;
        double previousTop = -1e300;
        int stalled = 0;
        for (int n = 0;; ++n) {
            const double c = lineTop(n);
            // Line starts never go back; pieces of one row (text on both sides of a photo) share
            // a start, but a source that stops advancing for good ends the walk.
            if (c < previousTop || (c == previousTop && ++stalled > MaxPiecesOfARow))
                break;
            if (c > previousTop)
                stalled = 0;
            previousTop = c;
            if (c <= target && c > lastAbove)
                lastAbove = c;
            const double distance = std::abs(target - c);
            if (std::abs(target - best) > distance)
                best = c;
            else if (distance > previousDistance)
                break;
            previousDistance = distance;
        }
        // The nearest line start wins while the sheet still fits the paper; otherwise the last
        // line start above the mark, and a line taller than a sheet is cut at the fixed step.
        if (!(best > last && best <= target + MaxOverrun && best >= target - PageHeight / 2))
            best = lastAbove > last ? lastAbove : target;
        offsets << best;
        last = best;
    }
    if (last < height)
        offsets << height;
    return offsets;
}
