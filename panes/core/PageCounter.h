#pragma once
#include <QString>
#include <QVariant>
#include <optional>

// The page arithmetic of the paper book's page counter. The counter's page field text is its only
// state; these rules turn that text into the note's time and back. Time is the zero-based page
// index (page 1 is time 0); -1 means no page. Stateless; any thread.
class PageCounter
{
public:
    // The highest page the counter shows; times and typed pages beyond it are clamped.
    static constexpr int MaxPage = 999999;

    // The page the text names: its leading decimal number (C locale, leading blanks skipped,
    // trailing text ignored) in single precision, or 0 when the text does not begin with one.
    // Clamped to 0..MaxPage.
    static double pageForText(const QString &text);
    // The time of the page text: its page less 1, so -1 when the text names no page.
    static double timeForText(const QString &text);
    // The page text that shows time t: max(0, t + 1) cut to a whole number. Not-a-number reads as
    // no time; values beyond MaxPage are clamped with a log line.
    static QString textForTime(double t);
    // A page the user typed, made a page: its whole-number value, at least 1 and at most MaxPage.
    static QString normalisedText(const QString &typed);
    // A page time as a note stored it: a number, else nothing (with a log line naming the value).
    static std::optional<double> storedTime(const QVariant &value);

private:
    // The leading number of text, as C's strtod would read it without exponents; nothing when the
    // text does not begin with one.
    static std::optional<double> leadingNumber(const QString &text);
};
