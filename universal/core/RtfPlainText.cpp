#include "RtfPlainText.h"

#include <QStringDecoder>

#include <algorithm>
#include <cctype>
#include <vector>

namespace {

bool isHiddenDestination(const QByteArray &word)
{
    static const char *const hidden[] = {"fonttbl",
                                         "colortbl",
                                         "stylesheet",
                                         "info",
                                         "pict",
                                         "object",
                                         "header",
                                         "footer",
                                         "themedata",
                                         "datastore",
                                         "latentstyles",
                                         "listtable",
                                         "listoverridetable",
                                         "rsidtbl",
                                         "xmlnstbl",
                                         "generator",
                                         "filetbl",
                                         "revtbl"};
    for (const char *h : hidden)
        if (word == h)
            return true;
    return false;
}

QChar fromCp1252(uchar byte)
{
    static QStringDecoder decoder("windows-1252");
    if (!decoder.isValid())
        return QChar(byte);
    const char c = char(byte);
    const QString s = decoder.decode(QByteArrayView(&c, 1));
    return s.isEmpty() ? QChar(byte) : s.at(0);
}

} // namespace

QString RtfPlainText::plainText(const QByteArray &rtf)
{
    QString out;
    struct Group
    {
        bool hidden = false;
        int skipAfterUnicode = 1;
    };
    std::vector<Group> groups{Group()};
    int pendingSkip = 0; // characters still to skip after a \uN
    const qsizetype n = rtf.size();
    auto put = [&](QChar c) {
        if (pendingSkip > 0) {
            --pendingSkip;
            return;
        }
        if (!groups.back().hidden)
            out.append(c);
    };
    bool firstInGroup = false;
    for (qsizetype i = 0; i < n; ++i) {
        const char c = rtf.at(i);
        if (c == '{') {
            if (groups.size() >= size_t(kMaxDepth))
                return out;
            groups.push_back(groups.back());
            firstInGroup = true;
            continue;
        }
        if (c == '}') {
            if (groups.size() > 1)
                groups.pop_back();
            firstInGroup = false;
            continue;
        }
        const bool startOfGroup = firstInGroup;
        firstInGroup = false;
        if (c == '\r' || c == '\n')
            continue;
        if (c != '\\') {
            put(QChar(uchar(c)));
            continue;
        }
        if (i + 1 >= n)
            break;
        const char next = rtf.at(i + 1);
        if (next == '\\' || next == '{' || next == '}') {
            put(QChar(next));
            ++i;
            continue;
        }
        if (next == '*') {
            // An optional destination this reader does not know.
            groups.back().hidden = true;
            ++i;
            continue;
        }
        if (next == '\'') {
            if (i + 3 < n) {
                bool ok = false;
                const uint v = rtf.mid(i + 2, 2).toUInt(&ok, 16);
                if (ok)
                    put(fromCp1252(uchar(v)));
            }
            i += 3;
            continue;
        }
        if (next == '\n' || next == '\r') {
            put(QLatin1Char('\n'));
            ++i;
            continue;
        }
        if (next == '~') {
            put(QChar(0xa0));
            ++i;
            continue;
        }
        if (!std::isalpha(uchar(next))) {
            ++i; // another control symbol
            continue;
        }
        qsizetype j = i + 1;
        while (j < n && std::isalpha(uchar(rtf.at(j))))
            ++j;
        const QByteArray word = rtf.mid(i + 1, j - i - 1);
        bool hasNumber = false;
        long number = 0;
        qsizetype k = j;
        if (k < n && (rtf.at(k) == '-' || std::isdigit(uchar(rtf.at(k))))) {
            qsizetype m = k + 1;
            while (m < n && std::isdigit(uchar(rtf.at(m))) && m - k < 10)
                ++m;
            number = rtf.mid(k, m - k).toLong(&hasNumber);
            k = m;
        }
        if (k < n && rtf.at(k) == ' ')
            ++k;
        i = k - 1;
        if (startOfGroup && isHiddenDestination(word)) {
            groups.back().hidden = true;
        } else if (word == "par" || word == "line") {
            put(QLatin1Char('\n'));
        } else if (word == "tab") {
            put(QLatin1Char('\t'));
        } else if (word == "uc" && hasNumber) {
            groups.back().skipAfterUnicode = int(std::max(0L, std::min(number, 8L)));
        } else if (word == "u" && hasNumber) {
            const ushort unit = ushort(number < 0 ? number + 65536 : number);
            put(QChar(unit));
            pendingSkip = groups.back().skipAfterUnicode;
        }
    }
    return out;
}
