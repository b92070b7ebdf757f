#pragma once
#include <QImage>
#include <QString>

// The item images of the timeline ("memo", "assignment", "assignment_complete", "link", "file",
// "tonequill", "scrivlet", "reelquist", "folianne", "linkery", "omnifold", "info"), looked up
// under ":/organizer/items/<name>.png" and otherwise drawn in code, made once per process and
// shared by every timeline. Main thread.
class ItemIcons
{
public:
    static QImage imageNamed(const QString &name);
};
