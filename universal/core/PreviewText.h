#pragma once
#include <QByteArray>
#include <QString>

// The text a preview shows of an outside file that holds text: plain text decoded, RTF and HTML
// as their text (nothing of a page is run or fetched). Plain functions; any thread.
class PreviewText
{
public:
    // Text files larger than this are not read for a preview.
    static constexpr qint64 kMaxTextBytes = 32 * 1024 * 1024;

    // Whether a file with this extension is previewed as text.
    static bool isTextExtension(const QString &extension);
    // The text of a file with that extension; empty for another extension.
    static QString textOf(const QByteArray &bytes, const QString &extension);
};
