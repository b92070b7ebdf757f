#include "VideoWindowLayout.h"

#include <algorithm>
#include <cmath>

#include "VideoLog.h"

namespace VideoWindowLayout {

QSizeF windowWillResizeToSize(const QSizeF &proposed, const QSizeF &videoSize)
{
    double w = std::max(proposed.width(), kMinimumWidth);
    double h = std::max(proposed.height(), kMinimumHeight);
    if (videoSize.width() <= 0 || videoSize.height() <= 0)
        return {w, h};
    const double rx = w / videoSize.width();
    const double ry = (h - kControlsHeight) / videoSize.height();
    qCDebug(lcVideo) << "Video window resize, ratios" << rx << ry;
    if (!std::isfinite(rx) || !std::isfinite(ry))
        return {w, h};
    if (ry > rx)
        h = videoSize.height() * rx + kControlsHeight;
    else
        w = videoSize.width() * ry;
    return {w, h};
}

} // namespace VideoWindowLayout
