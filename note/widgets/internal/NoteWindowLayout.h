#pragma once
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QString>

// The geometry rules of a note window as plain functions: window size limits, the divider rules
// of the split views, the header band and the frames of the page container. Frames here are in
// points with the origin at the lower left of their container (y up), the way notes store them;
// toWidget() converts a frame once, at the widget edge. Any thread (no state).
namespace NoteWindowLayout {

constexpr int MinimumWindowWidth = 605;
constexpr int WrapToPageWidth = 783;
constexpr int MinimumSideBySideWidth = 765;
constexpr int HorizontalWindowWidth = 1090;
constexpr int CollapseMargin = 20;
constexpr int MinimumPaneWidth = 440;  // side by side
constexpr int MinimumPaneHeight = 320; // stacked
constexpr int MinimumPageWidth = 500;  // side by side
constexpr int MinimumPageHeight = 200; // stacked
constexpr int NarrowPageWidth = 600;   // below this the controls take a second row
constexpr int MinimumBarWidth = 320;   // side by side, what the two rows of controls need
constexpr int NestingCap = 7;          // re-entry limit of the layout callbacks
constexpr double NewPaneDividerFraction = 0.75;
constexpr int DefaultWindowHeight = 700;
constexpr int NewWindowWidth = 567; // asked for a window with nothing stored; the rules widen it

// Window size for a proposed size: 783 wide while wrapping to the page, never narrower than 605,
// and side by side never narrower than 765. The height is kept.
QSize windowWillResizeToSize(QSize proposed, bool wrapToPage, bool sideBySide);

// Height of the band at the top of the page container that holds the bars and controls: 42 (77
// on a page narrower than 600); with visible audio bars 86 (121); with the page counter 79.
int headerSize(double width, bool audioMode, bool hideAudioControls, bool showPageCounter);

// What a divider drag is answered with. `length` is the split view's width (side by side) or
// height (stacked), `position` the proposed divider position from the left or top.
struct SplitAnswer
{
    double position = 0;
    bool pageCollapsed = false; // side by side: the page is pushed out at the right edge
    bool paneHidden = false;    // stacked: a pane dragged below its minimum is hidden
};
SplitAnswer constrainSplitPosition(bool sideBySide, double length, int subviewCount, double position);

// Width the window takes when it switches to side by side (at least 1090 unless an arrangement
// is being restored).
int widthForSideBySide(int width, bool restoring);
// Divider position when switching arrangement, carrying the page's share over: to side by side
// from the page container's height share, to stacked from its width share.
double dividerForSideBySide(double containerHeight, double windowHeight, double windowWidth);
double dividerForStacked(double containerWidth, double windowWidth, double windowHeight);
// Divider of a new window that has a pane.
double dividerForNewPane(double windowWidth);

// Where the caret goes after a note is loaded: 0 for the 28 empty lines of a new note; else the
// start of the line after the one following the last written character; otherwise the end of
// the text.
int caretAfterLoading(const QString &text);

// Inputs and answers of the page container layout.
struct ContainerInput
{
    double width = 0;  // W of the container
    double height = 0; // H of the container
    QRectF playText;   // the page view's current frame (its width and height count)
    bool audioMode = true;
    bool hideAudioControls = false;
    bool showPageCounter = false;
    bool showingFind = false;
    double findButtonHeight = 24;
    double clockHeight = 30;
    bool playModesLent = false; // the tool-mode control sits in a pane's tool strip
    double noticeHeight = 0;    // the bars' notices shown, one under another; 0 for none
};

struct ContainerFrames
{
    int headerSize = 42;
    bool playTextResized = false; // its width changed: the text re-wraps
    QRectF playText;              // size matters; origin kept from the input
    QRectF text;                  // relative to the page view's coordinates (same parent)
    QRectF sv;
    double pageMinimumHeight = 0; // MIN_HEIGHT of the page view, 0 when unchanged
    double textMinimumHeight = 0;
    QRectF audio;       // also the recording bar's frame
    QRectF notices;     // under the header band, above the find row and the page; empty for none
    QRectF pageCounter; // empty unless showPageCounter
    QRectF search;
    QRectF findNext;
    QRectF bg; // page view frame plus 22 in height; the ink and photo layers take it too
    QRectF paperType;
    QRectF clock;
    QRectF symbolInserter;
    QRectF playModes; // empty when lent
    QRectF bulletPoint;
};
ContainerFrames layOutContainer(const ContainerInput &input);

// A lower-left frame inside a container of the given height as a widget rectangle (y down).
QRect toWidget(const QRectF &frame, double containerHeight);

} // namespace NoteWindowLayout
