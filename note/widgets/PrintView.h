#pragma once
#include <QList>
#include <QRectF>
#include <algorithm>
#include <cmath>

class LineHeightSource;
class QPagedPaintDevice;
class QWidget;

// The long page of a printing copy cut into sheets. Sheet breaks fall on text-line starts so that
// no line is split between two sheets. Coordinates are the paper's own (points, y downward from
// the paper's top); the paper is drawn scaled by ContentScale, ContentMargin points in from the
// sheet's top-left corner.
class PrintView
{
public:
    // Height of one sheet in paper units.
    static constexpr double PageHeight = 1034.0;
    // Gap above the first sheet's content.
    static constexpr double TopInset = 6.0;
    // How far below its page mark a sheet may end on a line start and still fit on the paper.
    static constexpr double MaxOverrun = 40.0;
    // Distance in points of the content from the sheet's left and top edges.
    static constexpr double ContentMargin = 55.0;
    // Paper units to points: the print view's own 0.83, then 0.79 for the page.
    static constexpr double ContentScale = 0.83 * 0.79;

    // `paper`: the widget drawn (the copy's page paper with its layers); not owned.
    // `lines`: where text line n starts, downward from the page text's top; not owned; may be
    // null, then sheets are cut at fixed PageHeight steps. `textTop`: the page text's top on the
    // paper.
    PrintView(QWidget *paper, LineHeightSource *lines, double textTop);

    LineHeightSource *lineHeightDelegate() const { return m_lines; }
    void setLineHeightDelegate(LineHeightSource *lines);

    // Sheet boundaries, from the first sheet's top downwards; the last lies at or beyond the
    // paper's bottom. Built once, on first use.
    const QList<double> &pageOffsets();
    int pageCount();
    // Sheet `page` (counted from 1) in paper coordinates; empty outside 1..pageCount().
    QRectF rectForPage(int page);

    // Draws every sheet on its own page of `device`, which `painter` is active on. False when
    // the device refused a new page.
    bool render(QPagedPaintDevice *device, class QPainter *painter);

    // Boundaries for a paper `height` units high whose text line n starts at `lineTop(n)`
    // (paper units, increasing in n). Each break is the line start nearest PageHeight below the
    // previous break, above that mark or at most MaxOverrun below it; failing that the last line
    // start above the mark, and when no line starts between the previous break and the mark (a
    // line taller than a sheet) the cut falls at the fixed step.
    template <typename LineTop> static QList<double> computeOffsets(double height, LineTop lineTop);

private:
    QWidget *m_paper;
    LineHeightSource *m_lines;
    double m_textTop;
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
        for (int n = 0;; ++n) {
            const double c = lineTop(n);
            // Line starts must increase; a source that stops advancing ends the walk.
            if (!(c > previousTop))
                break;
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
