#pragma once
#include <QAbstractNativeEventFilter>
#include <QList>
#include <QObject>
#include <QRect>
#include <QRegion>
#include <QWidget>

#include <cstdint>
#include <memory>

// Follows, on an X11 screen, the area chooser's veils off the screen and the windows they covered
// drawing themselves again: `repainted` comes once every veil is unmapped and every pixel of the
// area has been drawn since (the server's damage reports on the root window), so that a take of
// the area begins with what lies there rather than the veil's pixels that a window slow to repaint
// leaves behind. Works over the application's own X connection, whose events it reads through a
// native event filter; never waits for the server. Made by the chooser just before its veils
// close; main thread.
class VeilRepaintWatch : public QObject, private QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    ~VeilRepaintWatch() override;

    // Starts following `veils` (the veil windows, still shown) and `area` (X11 root-window
    // pixels) before the veils close; null when the application does not draw on an X11 screen or
    // the server cannot report damage.
    static std::unique_ptr<VeilRepaintWatch> watch(const QList<QWidget *> &veils, const QRect &area);

    // Asks the server now, while the veils are still up, for what watch() will need, so that it
    // has the answers at hand when the choice comes.
    static void prepare();

signals:
    void repainted();

private:
    VeilRepaintWatch() = default;
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;
    void check();

    void *m_connection = nullptr; // the application's xcb_connection_t
    uint32_t m_damage = 0;        // our damage object on the root window; 0: none
    uint8_t m_damageEvent = 0;    // the damage extension's first event number
    QList<uint32_t> m_veils;      // veil windows not yet seen unmapped
    QRect m_area;
    QRegion m_drawn; // of m_area, drawn since the last veil was unmapped
    bool m_told = false;
};
