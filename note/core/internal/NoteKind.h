#pragma once
#include <QString>

// The kinds of note, each named by the extension of its files: "tonequill" (audio and text),
// "folianne" (book, or paper book with the page counter), "reelquist" (video), "linkery" (web;
// older files "wharlow"), "omfld" (universal). Stateless.
class NoteKind
{
public:
    static inline const QString Tonequill = QStringLiteral("tonequill");
    static inline const QString Folianne = QStringLiteral("folianne");
    static inline const QString Reelquist = QStringLiteral("reelquist");
    static inline const QString Linkery = QStringLiteral("linkery");
    static inline const QString Omfld = QStringLiteral("omfld");

    // The kind a file's extension names: each kind word is looked for anywhere in the extension,
    // ignoring case, in the order reelquist, folianne, tonequill, linkery/wharlow, omfld, the last
    // hit winning; "wharlow" reads as "linkery". Empty when the extension names no kind.
    static QString kindForExtension(const QString &extension);
    // The document type identifier of a kind; empty for anything else.
    static QString fileTypeForKind(const QString &kind);
    // A web note's extension, either spelling.
    static bool isWebKind(const QString &extension);
};
