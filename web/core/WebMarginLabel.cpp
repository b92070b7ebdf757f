#include "WebMarginLabel.h"

#include <QFileInfo>
#include <QUrl>

#include <cmath>

#include "UniversalTimecode.h"

QString WebMarginLabel::timeText(double t)
{
    if (!(t >= 0.0))
        return {};
    const int minutes = int(std::trunc(t / 60.0));
    const int seconds = int(std::trunc(t - 60.0 * minutes));
    return QStringLiteral("%1:%2")
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(seconds, 2, 10, QLatin1Char('0'));
}

WebMarginLabel WebMarginLabel::forRecord(const UniversalTimecode &r, const QString &url)
{
    WebMarginLabel label;
    const QString audio = r.has(UniversalTimecode::HasAudiotimecode) ? timeText(r.audiotimecode) : QString();
    auto text = [&](const QString &a, const QString &b) {
        label.layout = Layout::Text;
        label.first = a;
        label.second = b;
        if (label.first.isEmpty()) {
            label.first = label.second;
            label.second.clear();
        }
        if (label.first.isEmpty())
            label.layout = Layout::Nothing;
    };
    if (url.isEmpty()) {
        text(audio, {});
        return label;
    }
    if (url.startsWith(QLatin1String("previewItem://"))) {
        label.layout = Layout::Icon;
        label.drawIcon = true;
        label.first = audio;
        return label;
    }
    if (url.startsWith(QLatin1String("video://"))) {
        text(audio, timeText(r.timecode));
        return label;
    }
    if (url.startsWith(QLatin1String("localfile://"))) {
        const bool pdf = QFileInfo(QUrl(url).path()).suffix() == QLatin1String("pdf");
        text(audio,
             pdf ? QStringLiteral("Pg %1").arg(int(std::trunc(r.timecode)) + 1) : timeText(r.timecode));
        return label;
    }
    label.layout = Layout::Icon;
    label.drawIcon = true;
    label.toolTip = true;
    label.first =
        r.has(UniversalTimecode::HasEmbeddedVideoTimecode) ? timeText(r.embeddedVideoTimecode) : audio;
    return label;
}
