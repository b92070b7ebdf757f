#pragma once
#include <QString>
#include <QUrl>

// File names made from note titles, and duplicate-numbered variants of paths ("Lecture#3.tonequill").
// Class operations only; pure apart from xmlFileForFolder, which lists a folder. Any thread.
class FilenameHelper
{
public:
    // Name of the first file in folder (by name) whose extension in lower case is "xml"; hidden
    // files are not considered. Empty when there is none or the folder cannot be listed.
    static QString xmlFileForFolder(const QUrl &folder);

    // path without its extension and any trailing "#digits" (or bare "#"), then "#number" when
    // number >= 1, then the extension: Lecture#2.tonequill with 3 gives Lecture#3.tonequill, with 0
    // Lecture.tonequill. A path without extension gets none back.
    static QString pathForPathDuplicateNum(const QString &path, int number);
    static QUrl URLForURLDuplicateNum(const QUrl &url, int number);

    // A file name made from a title: "New Note" (translated) for an empty title; "/", " ", ":" and
    // ";" become "_"; a leading "." becomes "_"; at most 28 UTF-16 units, never splitting a
    // surrogate pair.
    static QString usablePath(const QString &title);

    // usablePath(title); then a blank when that name ends with "#digits" (or a bare "#"), so that
    // the ending cannot be read back as a duplicate number; then "#number" when number > 0; then
    // ".tonequill".
    static QString filenameForTitleDuplicateNum(const QString &title, int number);
    static QString filenameForTitle(const QString &title) { return filenameForTitleDuplicateNum(title, 0); }
};
