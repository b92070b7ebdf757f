#pragma once
#include <QByteArray>
#include <QString>

// The text of an RTF document without its formatting, for previews: paragraphs and tabs kept,
// font, colour and style tables, pictures and other hidden groups left out, "\'hh" and "\uN"
// characters decoded (code page 1252 for the former). Untrusted input; nesting is capped. Pure;
// any thread.
struct RtfPlainText
{
    static constexpr int kMaxDepth = 256;
    static QString plainText(const QByteArray &rtf);
};
