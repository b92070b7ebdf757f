#pragma once
#include <QList>
#include <QRect>

class QWidget;

// Places top-level windows on their screens. As a window first shows: fully on the screen it
// belongs to, the desktop's title bar and borders included (shrunk to that screen's free area when
// larger, as far as its minimum size allows), a step down and right of the window the user was in,
// and clear of any other window whose top-left corner it would cover, so that a new window never
// hides the last one. Later frames a window is given (a restored or widened note window) are kept
// on the screen the same way. A window not yet framed by the desktop is expected to get the frame
// the others have, and is fitted again once its own frame is drawn. Stateless apart from the
// windows placed and the last frame seen; main thread.
class WindowPlacement
{
public:
    // How far a window steps from one it would cover (pixels, both ways).
    static constexpr int CascadeStep = 24;

    // The frame for a window now at `frame` on a screen whose free area is `area`, beside windows
    // whose frames are `others`. Pure.
    static QRect placedFrame(const QRect &frame, const QRect &area, const QList<QRect> &others);
    // `frame` shrunk to `area`'s size where larger and moved to lie inside it. Pure.
    static QRect fittedFrame(const QRect &frame, const QRect &area);
    // Applies placedFrame to a window that has just been shown, starting a step down and right of
    // the active window (else the window placed last), among the other visible top-level windows.
    // The place is always given to the window system, which otherwise puts the window where it
    // likes (under the pointer, or over the last one). A window system that does not let clients
    // place windows only gets the size.
    static void placeOnScreen(QWidget *window);
    // Gives the window the contents rectangle `geometry` (global, without the desktop's frame),
    // moved and shrunk as needed so that the whole window, title bar included, lies in the free
    // area of the screen `geometry` is on.
    static void setGeometryOnScreen(QWidget *window, const QRect &geometry);
};
