#include "UniversalMarginLabel.h"

#include <QFileInfo>

#include <cmath>

#include "UniversalAddress.h"
#include "UniversalTimecode.h"

WebMarginLabel UniversalMarginLabel::forRecord(const UniversalTimecode &r, const QString &url)
{
    WebMarginLabel label;
    const QString audio =
        r.has(UniversalTimecode::HasAudiotimecode) ? WebMarginLabel::timeText(r.audiotimecode) : QString();
    // The main line is the recording time, or the source's position without one; with both, the
    // position goes under it.
    auto text = [&label](const QString &main, const QString &position) {
        label.layout = WebMarginLabel::Layout::Text;
        label.first = main.isEmpty() ? position : main;
        label.second = main.isEmpty() ? QString() : position;
        if (label.first.isEmpty())
            label.layout = WebMarginLabel::Layout::Nothing;
    };
    if (url.isEmpty()) {
        text(audio, {});
        return label;
    }
    switch (UniversalAddress::kindOf(url)) {
    case UniversalAddress::Kind::PreviewItem:
        label.layout = WebMarginLabel::Layout::Icon;
        label.drawIcon = true;
        label.first = audio;
        break;
    case UniversalAddress::Kind::Video:
        text(audio, WebMarginLabel::timeText(r.timecode));
        break;
    case UniversalAddress::Kind::LocalFile: {
        const bool pdf = QFileInfo(UniversalAddress::fileNameOf(url)).suffix() == QLatin1String("pdf");
        text(audio, pdf ? QStringLiteral("Pg %1").arg(int(std::trunc(r.timecode)) + 1)
                        : WebMarginLabel::timeText(r.timecode));
        break;
    }
    case UniversalAddress::Kind::Web:
        // A web page: its site icon, with the entry's title and address as tool tip, and the
        // recording time beside it.
        label.layout = WebMarginLabel::Layout::Icon;
        label.drawIcon = true;
        label.toolTip = true;
        label.first = audio;
        break;
    }
    return label;
}
