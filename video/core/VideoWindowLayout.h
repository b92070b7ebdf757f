#pragma once
#include <QSizeF>

// Size rules of the video pane's own window: the video keeps its proportions and the controls
// keep their strip below it. Pure functions, any thread.
namespace VideoWindowLayout {

constexpr double kMinimumWidth = 400;
constexpr double kMinimumHeight = 330;
constexpr double kControlsHeight = 79; // points of window height below the picture

// The size to use for a proposed window size, for a video of videoSize pixels (empty: no video,
// the proposal is only held to the minimum).
QSizeF windowWillResizeToSize(const QSizeF &proposed, const QSizeF &videoSize);

} // namespace VideoWindowLayout
