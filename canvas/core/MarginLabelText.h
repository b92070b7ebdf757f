#pragma once
#include <QString>

// The text of a paragraph's margin label. Stateless; main thread (locale formatting).
class MarginLabelText
{
public:
    // Recording time t in seconds: "mm:ss", or "Pg n" (n = whole part of t + 1) in book notes.
    // Empty for no time (t < 0) and for a time under one second.
    static QString forRecordingTime(double t, bool bookMode);
    // Wall-clock time s (seconds since 2001-01-01 UTC), local short time with every space removed;
    // empty when s <= 0.
    static QString wallClockTime(double s);
    // The local short date of s; empty when s <= 0.
    static QString wallClockDate(double s);
};
