#pragma once
#include <QTextBlockFormat>
#include <optional>

// The one paragraph style (line spacing 0) that every note's text attributes use. The first note
// sets it; text measuring applies it once it exists. Process-wide; guarded, so any thread may read.
class SharedParagraphStyle
{
public:
    static std::optional<QTextBlockFormat> style();
    static void setStyle(const QTextBlockFormat &style);
    // Back to "not made yet" (tests, and the last note going away is free to keep it).
    static void clear();
};
