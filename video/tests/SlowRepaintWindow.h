#pragma once
// A window of one colour on an X server, whose owner draws it only a while after each exposure,
// as a busy program does: until then the server leaves whatever covered it on the screen.
#include <QColor>
#include <QRect>
#include <QString>

#include <atomic>
#include <thread>

class SlowRepaintWindow
{
public:
    // Maps the window at `frame` (root pixels, above the others, no window manager moves it) on
    // `display` and draws it `delayMs` after each exposure, on a thread and connection of its own.
    SlowRepaintWindow(const QString &display, const QRect &frame, QColor colour, int delayMs);
    ~SlowRepaintWindow();
    SlowRepaintWindow(const SlowRepaintWindow &) = delete;
    SlowRepaintWindow &operator=(const SlowRepaintWindow &) = delete;

    // False when the display could not be opened.
    bool isOpen() const { return m_open; }
    // How often it has drawn itself.
    int paints() const { return m_paints; }

private:
    void run(const QByteArray &display);

    QRect m_frame;
    QColor m_colour;
    int m_delayMs;
    std::atomic<bool> m_open{false};
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_paints{0};
    std::thread m_thread;
};
