#include "NoteAutosaver.h"

#include "NoteLog.h"

#include <QObject>
#include <utility>

NoteAutosaver::NoteAutosaver(QObject *note, std::function<void()> due) : m_note(note), m_due(std::move(due))
{
}

NoteAutosaver::~NoteAutosaver()
{
    stop();
}

void NoteAutosaver::stop()
{
    if (m_autoSaveTimer) {
        m_autoSaveTimer->stop();
        // The timer may be the one whose timeout runs now.
        m_autoSaveTimer->deleteLater();
        m_autoSaveTimer = nullptr;
    }
}

bool NoteAutosaver::isPending() const
{
    return m_autoSaveTimer && m_autoSaveTimer->isActive();
}

void NoteAutosaver::schedule(bool changesPending, double delaySeconds)
{
    if (changesPending) {
        // The first change of a quiet note fixes the moment of the next autosave.
        if (!m_autoSaveTimer) {
            qCDebug(lcNote) << "scheduleAutosaving creating timer";
            m_autoSaveTimer = new QTimer(m_note);
            m_autoSaveTimer->setSingleShot(true);
            QObject::connect(m_autoSaveTimer, &QTimer::timeout, m_note, [this] { m_due(); });
            m_autoSaveTimer->start(int(delaySeconds * 1000));
        }
    } else if (m_autoSaveTimer) {
        qCDebug(lcNote) << "scheduleAutosaving removing timer";
        stop();
    }
}
