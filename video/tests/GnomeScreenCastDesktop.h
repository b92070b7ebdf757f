#pragma once
// A real Wayland desktop for the screen-cast tests, as users run it: the desktop's own compositor
// nested in a private X server, the desktop portal with its backend for that compositor, and a
// PipeWire server (with its PulseAudio server, whose null sink "tqnull" the tests play into) on a
// session bus of the test's own. The portal's dialog is answered as a user answers it, once it
// shows: the monitor chosen with the keyboard, then a click on Share.
#include "PrivateSoundServer.h"
#include "XvfbServer.h"

#include <QColor>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSize>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class GnomeScreenCastDesktop
{
public:
    explicit GnomeScreenCastDesktop(QSize size, int sampleRate);
    ~GnomeScreenCastDesktop();
    GnomeScreenCastDesktop(const GnomeScreenCastDesktop &) = delete;
    GnomeScreenCastDesktop &operator=(const GnomeScreenCastDesktop &) = delete;

    // False with *why when a part cannot run here (which one, and why).
    bool start(QString *why);

    QSize size() const { return m_size; }
    QString busAddress() const { return m_sound.busAddress(); }
    QString waylandDisplay() const { return m_waylandDisplay; }
    // The X server the compositor's window is in, whose pointer and keyboard are the seat's.
    QString xDisplay() const { return m_x.display(); }
    PrivateSoundServer &sound() { return m_sound; }
    // The environment of a Wayland client of this desktop.
    QProcessEnvironment clientEnvironment() const;

    // Waits until the portal's "Screen Share" dialog shows, chooses the monitor in it and shares
    // it. False with *why when the dialog did not show or did not go.
    bool shareTheMonitor(QString *why);
    // The colour in the middle of the monitor as the compositor shows it.
    QColor middleColour();

private:
    QProcessEnvironment environment() const;
    bool startComponent(const QString &program, const QStringList &arguments, QString *why);
    bool dialogShows();
    std::optional<QPoint> shareButton();

    QSize m_size;
    XvfbServer m_x;
    PrivateSoundServer m_sound;
    QString m_waylandDisplay;
    std::vector<std::unique_ptr<QProcess>> m_components; // ended in reverse order
};
