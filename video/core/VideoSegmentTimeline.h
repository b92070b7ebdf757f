#pragma once
#include <QList>
#include <QUrl>

// The takes of a video note (or one opened movie) laid end to end as one timeline: where each
// segment starts and which segment holds a given time. Times are seconds (double); a segment whose
// length is not known yet counts as 0 until it is. Plain value, any thread.
class VideoSegmentTimeline
{
public:
    struct Segment
    {
        QUrl url;
        double duration = 0; // seconds; 0 while unknown
    };
    struct Place
    {
        int index = -1;    // -1: the timeline is empty
        double offset = 0; // seconds into that segment
    };

    void clear() { m_segments.clear(); }
    void append(const QUrl &url, double duration = 0) { m_segments.append({url, duration}); }
    void setDuration(int index, double duration);
    int count() const { return int(m_segments.size()); }
    const Segment &at(int index) const { return m_segments.at(index); }

    double duration() const;
    // Seconds before segment index starts.
    double startOf(int index) const;
    // The segment that plays at time t: below 0 the start of the first; at or past the end the end
    // of the last. A time on a boundary belongs to the later segment.
    Place locate(double t) const;

private:
    QList<Segment> m_segments;
};
