#pragma once
#include <QImage>
#include <QString>
#include <QStringList>

// The images the organizer ships: the eight subject icons offered when a subject is made and the
// stock row icons. Each is looked up under
// ":/organizer/" and, where the program carries no such file, drawn in code so that every name
// yields an image. Main thread (QImage drawing).
class SubjectIcons
{
public:
    // "Class.png", "OrangeClass.png", ... in the order the add-a-subject window offers them.
    static QStringList subjectIconNames();
    static QImage imageNamed(const QString &name);
};
