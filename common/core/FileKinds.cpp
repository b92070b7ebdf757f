#include "FileKinds.h"

#include <QFile>
#include <QStringList>
#include <atomic>
#include <initializer_list>

namespace {

bool containsAny(const QString &extension, std::initializer_list<const char *> words)
{
    if (extension.isEmpty())
        return false;
    for (const char *word : words) {
        if (extension.contains(QLatin1String(word), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace

bool IsAudioFile(const QString &extension)
{
    return containsAny(extension, {"mp3", "wav", "aiff", "aif", "m4a", "m4p", "m4b", "3gp"});
}

bool IsAudioOrCafFile(const QString &extension)
{
    return IsAudioFile(extension) || containsAny(extension, {"caf"});
}

bool IsVideoFile(const QString &extension)
{
    return containsAny(extension, {"m4v", "mpg", "mpeg", "divx", "mp4", "flv", "mov", "wmv"});
}

bool IsNoteFile(const QString &extension)
{
    return containsAny(extension, {"tonequill", "reelquist", "linkery", "wharlow", "omfld", "folianne"});
}

bool IsPDFFile(const QString &extension)
{
    return containsAny(extension, {"pdf"});
}

float OSVersionNumberFromText(const QString &versionText)
{
    qsizetype start = 0;
    while (start < versionText.size() && !versionText.at(start).isDigit())
        ++start;
    const QString text = versionText.mid(start);

    qsizetype end = 0;
    while (end < text.size() && text.at(end).isDigit())
        ++end;
    const double major = text.left(end).toDouble();

    double minor = 0;
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    if (dot >= 0) {
        // The floating-point number at the start of what follows the first dot ("15.7" of 10.15.7).
        const QString rest = text.mid(dot + 1);
        qsizetype n = 0;
        bool seenDot = false;
        while (n < rest.size() && (rest.at(n).isDigit() || (!seenDot && rest.at(n) == QLatin1Char('.')))) {
            if (rest.at(n) == QLatin1Char('.'))
                seenDot = true;
            ++n;
        }
        minor = rest.left(n).toDouble();
    }
    return float(major + minor / 100.0);
}

float OSVersionNumber()
{
    static std::atomic<float> cached{-1.0f};
    float value = cached.load();
    if (value > 0)
        return value;
    // Linux has no version of the original platform; answer the newest one the code asks about.
    value = OSVersionNumberFromText(QStringLiteral("Version 10.15"));
    cached.store(value);
    return value;
}

qint64 ParseOctalField(const char *field, int width)
{
    if (width < 1 || field[0] == '\0')
        return 0;
    qint64 value = 0;
    for (int i = 0; i < width && field[i] != '\0'; ++i) {
        if (field[i] == ' ')
            continue;
        value = value * 8 + (field[i] - '0');
    }
    return value;
}

bool ReadFully(QFile &file, char *data, qint64 length)
{
    qint64 done = 0;
    while (done < length) {
        const qint64 n = file.read(data + done, length - done);
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}
