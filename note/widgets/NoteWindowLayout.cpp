#include "NoteWindowLayout.h"

#include <algorithm>
#include <cmath>

namespace NoteWindowLayout {

QSize windowWillResizeToSize(QSize proposed, bool wrapToPage, bool sideBySide)
{
    int w = proposed.width();
    if (wrapToPage)
        w = WrapToPageWidth;
    if (w < MinimumWindowWidth)
        w = MinimumWindowWidth;
    if (sideBySide)
        w = std::max(MinimumSideBySideWidth, w);
    return {w, proposed.height()};
}

int headerSize(double width, bool audioMode, bool hideAudioControls, bool showPageCounter)
{
    const bool narrow = width < NarrowPageWidth;
    int size = narrow ? 77 : 42;
    if (audioMode && !hideAudioControls)
        size = narrow ? 121 : 86;
    if (showPageCounter)
        size = 79;
    return size;
}

SplitAnswer constrainSplitPosition(bool sideBySide, double length, int subviewCount, double p)
{
    SplitAnswer answer;
    if (p > length - CollapseMargin && subviewCount >= 2) {
        answer.position = length;
        answer.pageCollapsed = sideBySide;
        return answer;
    }
    if (!sideBySide && p < MinimumPaneHeight) {
        answer.position = p == 0 ? 0 : MinimumPaneHeight;
        answer.paneHidden = p != 0;
        return answer;
    }
    if (sideBySide && p < MinimumPaneWidth) {
        answer.position = p == 0 ? 0 : MinimumPaneWidth;
        return answer;
    }
    // The page keeps its minimum; the length is compared in single precision.
    const float l = float(length);
    const double m = sideBySide ? MinimumPageWidth : MinimumPageHeight;
    answer.position = (l - p < m) ? l - m : p;
    return answer;
}

int widthForSideBySide(int width, bool restoring)
{
    if (width < HorizontalWindowWidth && !restoring)
        return HorizontalWindowWidth;
    return width;
}

double dividerForSideBySide(double containerHeight, double windowHeight, double windowWidth)
{
    const double ratio = windowHeight > 0 ? containerHeight / windowHeight : 1.0;
    return (1.0 - ratio) * windowWidth;
}

double dividerForStacked(double containerWidth, double windowWidth, double windowHeight)
{
    const double ratio = windowWidth > 0 ? containerWidth / windowWidth : 1.0;
    return (1.0 - ratio) * windowHeight;
}

double dividerForNewPane(double windowWidth)
{
    return NewPaneDividerFraction * windowWidth;
}

int caretAfterLoading(const QString &text)
{
    if (text == QString(28, QLatin1Char('\n')))
        return 0;
    int last = int(text.size()) - 1;
    while (last >= 0 && text.at(last) == QLatin1Char('\n'))
        --last;
    if (text.size() > last + 2)
        return last + 2;
    // Little or nothing follows the last written character: the caret goes to the end.
    return int(text.size());
}

ContainerFrames layOutContainer(const ContainerInput &in)
{
    ContainerFrames f;
    const double W = in.width;
    const double H = in.height;

    f.playText = in.playText;
    if (W > 0 && in.playText.width() > 0 && in.playText.width() != W - 15) {
        f.playText.setWidth(W - 15);
        f.playTextResized = true;
    }
    // The band's height for this size is known before the scroll view is placed, so one pass
    // leaves no gap when the band shrinks (the page counter turned off, the window widened).
    f.headerSize = headerSize(W, in.audioMode, in.hideAudioControls, in.showPageCounter);
    // The notices take their room from the page, which starts below them.
    f.sv = QRectF(0, 0, f.playText.width() + 15,
                  H - f.headerSize - in.noticeHeight - (in.showingFind ? in.findButtonHeight : 0));

    if (in.showPageCounter)
        f.pageCounter = QRectF(0, H - 79 + 35, W, 40);
    f.audio = QRectF(0, H - f.headerSize, W, f.headerSize);
    if (in.noticeHeight > 0)
        f.notices = QRectF(0, f.audio.y() - in.noticeHeight, W, in.noticeHeight);

    f.search = QRectF(4, f.audio.y() - in.noticeHeight - 20, f.sv.width() - 100, 24);
    f.findNext = QRectF(f.search.width(), f.search.y() - 1, 96, 24);

    const double svPlus = f.sv.height() + 22;
    if (svPlus > f.playText.height()) {
        f.playText.setHeight(svPlus);
        f.pageMinimumHeight = svPlus;
    }
    f.textMinimumHeight = svPlus;

    f.bg = QRectF(f.playText.x(), f.playText.y(), f.playText.width(), f.playText.height() + 22);
    f.text = QRectF(f.playText.x() + 53, f.playText.y() - 6, f.playText.width() - 56, f.playText.height());

    const bool narrow = W < NarrowPageWidth;
    const double y0 = f.audio.y() + 7 + (narrow ? 35 : 0);
    f.paperType = QRectF(6, y0, 195, 30);
    f.clock = QRectF(f.paperType.right() + 3, y0, 41, in.clockHeight);
    f.symbolInserter = QRectF(f.clock.right() + 3, y0, 41, 30);
    const double y1 = narrow ? f.audio.y() + 6 : f.clock.y();
    const QRectF modes(W - 195, y1, 190, 30);
    if (!in.playModesLent)
        f.playModes = modes;
    f.bulletPoint = QRectF(modes.x() - 119, y1, 114, 30);
    return f;
}

QRect toWidget(const QRectF &frame, double containerHeight)
{
    return QRectF(frame.x(), containerHeight - frame.y() - frame.height(), frame.width(), frame.height())
        .toRect();
}

} // namespace NoteWindowLayout
