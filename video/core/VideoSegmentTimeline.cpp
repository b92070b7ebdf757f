#include "VideoSegmentTimeline.h"

#include <algorithm>

void VideoSegmentTimeline::setDuration(int index, double duration)
{
    if (index >= 0 && index < count())
        m_segments[index].duration = std::max(0.0, duration);
}

double VideoSegmentTimeline::duration() const
{
    return startOf(count());
}

double VideoSegmentTimeline::startOf(int index) const
{
    double start = 0;
    for (int i = 0; i < std::min(index, count()); ++i)
        start += m_segments.at(i).duration;
    return start;
}

VideoSegmentTimeline::Place VideoSegmentTimeline::locate(double t) const
{
    if (m_segments.isEmpty())
        return {};
    if (!(t > 0))
        return {0, 0};
    double start = 0;
    for (int i = 0; i < count(); ++i) {
        const double length = m_segments.at(i).duration;
        if (t < start + length)
            return {i, t - start};
        start += length;
    }
    const int last = count() - 1;
    return {last, m_segments.at(last).duration};
}
