#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

// Names and files of a subject's items: fresh item names, safe names for attached copies and
// internet shortcut files, the numbering that keeps them apart, and the copy and shortcut writes
// into an item folder. Class operations only; any thread, but the writes go through the
// coordinated operations of iCloudManager.
class SubjectItem
{
public:
    // A fresh "<UUID>.<extension>" name, the UUID in upper-case 8-4-4-4-12 form.
    static QString newItemName(const QString &extension);

    // One plain file-name component made of a name from outside: percent escapes decoded,
    // separators and control characters replaced, leading dots and blanks removed, at most 200
    // bytes. Empty when nothing usable is left.
    static QString cleanFileName(const QString &name);

    // The first free path for `name` in `folder`: the name itself, else base + "-1." + extension,
    // "-2." and so on ("readme" becomes "readme-1." with its trailing full stop). "metadata.xml"
    // always counts as taken, since the item's own metadata lives under that name.
    static QString uniqueAttachmentPath(const QString &folder, const QString &name);

    // The base name of the shortcut file for an address: the last component of its path without
    // its extension, cleaned; "link" when there is none.
    static QString shortcutBaseName(const QUrl &url);
    // The text of an internet shortcut file: "[InternetShortcut]\nURL=<address>\n".
    static QByteArray shortcutContent(const QUrl &url);

    // Names joined for a message: "a", "a and b", "a, b, and c".
    static QString joinNames(const QStringList &names);

    // The entries of an item folder shown as attachments (all but "metadata.xml" and dot names),
    // in listing order.
    static QStringList attachments(const QString &folder);

    // Copies `source` (a file or a package folder) into `folder` (made when missing) under its
    // cleaned name, numbered when taken. Answers the new path; empty with the reason on failure.
    static QString copyAttachment(const QString &folder, const QString &source, QString *errorText = nullptr);
    // Writes the shortcut file of `url` into `folder` (made when missing). Answers its path;
    // empty with the reason on failure (a web address only: http, https, ftp or mailto).
    static QString writeInternetShortcut(const QString &folder, const QUrl &url,
                                         QString *errorText = nullptr);
};
