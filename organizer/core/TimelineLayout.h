#pragma once
#include <QDate>
#include <QString>
#include <vector>

class QFont;
class QLocale;

// One day on the timeline's axis: where it lies, whether it gets a tick and a label, and how the
// label looks.
struct TimelineDayMark
{
    double y = 0;      // points from the bottom of the view
    bool tick = false; // a 10-point tick across the axis
    bool labelled = false;
    QDate date;                // local calendar day of the mark
    bool firstOfMonth = false; // labelled with the short date instead of the day number
    bool weekend = false;      // labelled in blue
};

// Where a list's button goes: the centre of the button and the date's place on the axis.
struct TimelinePlacement
{
    double centre = 0;
    double dateY = 0;
};

// The geometry of the dated timeline (y grows upward from the bottom; H is the view height),
// shared by the drawing and the tests. Dates are seconds since 1 January 2001; g is the local
// offset from GMT in seconds. Pure functions; any thread.
class TimelineLayout
{
public:
    // The largest height a widget may take; the timeline never asks for more.
    static constexpr double MaxHeight = 16777215.0;

    // Fraction of the axis of a date, 1 when the window is empty.
    static double axisFraction(double date, double startDate, double endDate, double g);
    static double axisY(double fraction, double height) { return 30 + (height - 60) * fraction; }

    // Buttons of one list, newest first: each centred at its date where there is room, below
    // the newer one otherwise (24 points apart), keeping room for the older ones beneath.
    static std::vector<TimelinePlacement> placeList(const std::vector<double> &datesNewestFirst,
                                                    double startDate, double endDate, double height,
                                                    double g);

    // The day ticks and labels between startDate and endDate. The first and last days carry the
    // start and end labels and get no day label.
    static std::vector<TimelineDayMark> dayMarks(double startDate, double endDate, double height, double zoom,
                                                 double g);

    static double minHeight(bool listMode, int documents, int assignments, double zoom, double startDate,
                            double endDate);

    // A date label that fits `width` pixels on one line in `font`: the locale's long date without
    // its weekday (longStyle) or its short date, then shorter forms of it (abbreviated month, no
    // year) until one fits; the shortest form when none does.
    static QString dayLabelText(const QDate &date, const QLocale &locale, bool longStyle, const QFont &font,
                                double width);
};
