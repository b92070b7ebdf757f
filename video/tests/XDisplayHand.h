#pragma once
// A hand on an X server that is not this process's own platform: its screen read back, and its
// pointer and keyboard driven through XTest as a user's devices would drive them. The X server may
// host a nested compositor, which then takes these devices for its seat.
#include <QImage>
#include <QPoint>
#include <QString>
#include <QStringList>

struct _XDisplay;

class XDisplayHand
{
public:
    // Connects to `display` (":N"); check isOpen().
    explicit XDisplayHand(const QString &display);
    ~XDisplayHand();
    XDisplayHand(const XDisplayHand &) = delete;
    XDisplayHand &operator=(const XDisplayHand &) = delete;

    bool isOpen() const { return m_connection != nullptr; }
    _XDisplay *connection() const { return m_connection; }

    // The screen as the server shows it; null when not connected.
    QImage grab();
    // Moves the pointer to `point` on the screen.
    bool moveTo(QPoint point);
    // Presses or lets go of the left button where the pointer is.
    bool press();
    bool release();
    // Moves the pointer to `point` and clicks the left button there at once.
    bool click(QPoint point);
    // Moves the pointer to `point` and types `keys` there, one after another (X key names such as
    // "Tab", "space", "Return"; "shift+" or "ctrl+" before a name holds that modifier).
    bool typeKeys(QPoint point, const QStringList &keys);
    // Types `keys` where the pointer is.
    bool typeKeys(const QStringList &keys);

private:
    bool leftButton(bool down);

    _XDisplay *m_connection = nullptr;
};
