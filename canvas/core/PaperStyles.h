#pragma once
#include <QString>

class UserDefaults;

// The note's choice of paper: the plain styles and their segments in the paper control, the
// default style of new notes, and setting up a PDF file as paper. The note page drives these;
// plain functions, main thread.
//
// Styles: 0 yellow legal pad, 1 lined, 2 graph, 3 blank (also under a PDF paper).
namespace PaperStyles {

// Segment of the paper control: blank 0, lined 1, yellow 2, graph 3, PDF 4.
constexpr int PDFSegment = 4;
// The segment a plain style selects; -1 (none) for any other style.
int segmentForStyle(int style);
// The style a plain segment selects; -1 for the PDF segment and for segments out of range.
int styleForSegment(int segment);

// "defaultBackgroundStyle", or 1 (lined) when it is absent or not a plain style.
int defaultStyle(const UserDefaults &defaults);
// Stores a plain style under "defaultBackgroundStyle" and writes the defaults at once.
void setDefaultBackgroundStyle(UserDefaults &defaults, int style);

// Copies a PDF into the working folder as a fresh UUID plus the shortened file name (the rule of
// photo files). Empty with a reason when the file is no PDF or the copy fails.
QString copyPDFPaper(const QString &sourcePath, const QString &workingFolder, QString *errorText = nullptr);
// Blank lines that let the text reach the end of a PDF paper: one per 22 points the scaled PDF
// is taller than the page view, truncated; never negative.
int blankLinesForPDFPaper(double adjustedHeight, double pageViewHeight);
// A window narrower than 768 points is widened to 794 for a PDF paper.
int windowWidthForPDFPaper(int width);

} // namespace PaperStyles
