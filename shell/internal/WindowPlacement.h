#pragma once
#include <QList>
#include <QRect>

class QWidget;

// Places a top-level window as it first shows: fully on the screen it belongs to (shrunk to that
// screen's free area when larger, as far as its minimum size allows), and moved down and right
// of any other window whose top-left corner it would cover exactly, so that a second window
// (a note and its conflict copy, two new notes) never hides the first. Stateless; main thread.
class WindowPlacement
{
public:
    // How far a window steps from one it would cover (pixels, both ways).
    static constexpr int CascadeStep = 24;

    // The frame for a window now at `frame` on a screen whose free area is `area`, beside windows
    // whose frames are `others`. Pure.
    static QRect placedFrame(const QRect &frame, const QRect &area, const QList<QRect> &others);
    // Applies placedFrame to the window's frame, among the other visible top-level windows. A
    // window system that does not let clients place windows only gets the size.
    static void placeOnScreen(QWidget *window);
};
